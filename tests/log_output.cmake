# The log stream switch is read from every thread that logs.
norvane_add_test(NAME test_log_output SOURCES test_log_output.cpp LABELS unit concurrency)
