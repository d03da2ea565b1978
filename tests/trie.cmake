# The shared-reader test also runs under ThreadSanitizer.
norvane_add_test(NAME test_trie_concurrency SOURCES test_trie_concurrency.cpp LABELS unit concurrency)
# The vector byte-order conversion of trie_read against the plain loop.
norvane_add_test(NAME test_trie_read_words SOURCES test_trie_read_words.cpp)
# The radix sort of the bulk build's keys against std::sort, with planted faults.
norvane_add_test(NAME test_trie_key_sort SOURCES test_trie_key_sort.cpp)
# The lookup records of exact lookup against the plain last step.
norvane_add_test(NAME test_trie_leaves SOURCES test_trie_leaves.cpp)
# The tightened walk of exact lookup against the plain one.
norvane_add_test(NAME test_trie_walk SOURCES test_trie_walk.cpp)
