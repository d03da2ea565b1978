# The transliteration tests build their tables with the table builder; the
# concurrency test also runs under ThreadSanitizer.
foreach(name test_transliterate_engine test_transliterate_file test_transliterate_alloc)
  norvane_add_test(NAME ${name} SOURCES ${name}.cpp LIBS norvane_transliteration_builder)
endforeach()
norvane_add_test(NAME test_transliterate_concurrency SOURCES test_transliterate_concurrency.cpp
  LIBS norvane_transliteration_builder LABELS unit concurrency)
