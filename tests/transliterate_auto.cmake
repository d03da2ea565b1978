# Plans are shared by threads: the test also runs under ThreadSanitizer.
if(TARGET test_transliterate_auto)
  set_tests_properties(test_transliterate_auto PROPERTIES LABELS "unit;concurrency")
endif()
