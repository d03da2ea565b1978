# The shared-reader test also runs under ThreadSanitizer.
norvane_add_test(NAME test_trie_concurrency SOURCES test_trie_concurrency.cpp LABELS unit concurrency)
