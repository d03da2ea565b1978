# The numex tests build their tables with the internal builder.
norvane_add_test(NAME test_numex SOURCES test_numex.cpp LIBS norvane_numex_builder)
norvane_add_test(NAME test_numex_concurrency SOURCES test_numex_concurrency.cpp
  LIBS norvane_numex_builder LABELS unit concurrency)
