# The transliteration tests build their tables with the table builder; the
# concurrency test also runs under ThreadSanitizer.
foreach(name test_transliterate_engine test_transliterate_file test_transliterate_alloc)
  norvane_add_test(NAME ${name} SOURCES ${name}.cpp LIBS norvane_transliteration_builder)
endforeach()
norvane_add_test(NAME test_transliterate_concurrency SOURCES test_transliterate_concurrency.cpp
  LIBS norvane_transliteration_builder LABELS unit concurrency)

# The accelerators against the general engine, on random rule sets.
norvane_add_test(NAME test_transliterate_differential SOURCES test_transliterate_differential.cpp
  LIBS norvane_transliteration_builder)

# Every transliterator of the shipped table, accelerators on and off: heavy.
norvane_add_test(NAME test_transliterate_data_differential SOURCES test_transliterate_data_differential.cpp
  LABELS nosan nomemcheck DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)

# The split jamo passes' fast path against their steps, on the shipped table,
# and while several threads fill its memory.
norvane_add_test(NAME test_translit_jamo_group SOURCES test_translit_jamo_group.cpp
  LABELS nomemcheck DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)
norvane_add_test(NAME test_translit_jamo_group_threads SOURCES test_translit_jamo_group_threads.cpp
  LABELS unit concurrency nomemcheck DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)
# The normalisation steps' quick check against utf8proc, code point by code point.
norvane_add_test(NAME test_translit_normalize_quick SOURCES test_translit_normalize_quick.cpp
  LABELS unit nomemcheck DEPENDS place_names_corpus)
