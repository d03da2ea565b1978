# Plans are shared by threads: the test also runs under ThreadSanitizer.
norvane_add_test(NAME test_transliterate_auto SOURCES test_transliterate_auto.cpp
  LABELS unit concurrency DEPENDS ${NORVANE_TRANSLIT_DATA})
