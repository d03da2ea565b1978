# The shared-reader test also runs under ThreadSanitizer.
if(TARGET test_trie_concurrency)
  set_tests_properties(test_trie_concurrency PROPERTIES LABELS "unit;concurrency")
endif()
