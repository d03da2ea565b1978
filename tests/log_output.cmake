# The log stream switch is read from every thread that logs.
set_tests_properties(test_log_output PROPERTIES LABELS "unit;concurrency")
