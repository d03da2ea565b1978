# The shared-reader test also runs under ThreadSanitizer.
norvane_add_test(NAME test_trie_concurrency SOURCES test_trie_concurrency.cpp LABELS unit concurrency)
# The vector byte-order conversion of trie_read against the plain loop.
norvane_add_test(NAME test_trie_read_words SOURCES test_trie_read_words.cpp)
