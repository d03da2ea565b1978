# Plans are shared by threads: the threaded cases also run under ThreadSanitizer.
norvane_add_test(NAME test_transliterate_auto SOURCES test_transliterate_auto.cpp
  LABELS unit concurrency TSAN_FILTER *Thread* DEPENDS ${NORVANE_TRANSLIT_DATA})

# latin-ascii's per-character table: the key check on small tables, and the
# table against the engine over the shipped one.
norvane_add_test(NAME test_transliterate_auto_table SOURCES test_transliterate_auto_table.cpp
  LIBS norvane_transliteration_builder LABELS unit DEPENDS ${NORVANE_TRANSLIT_DATA})

# The per-script tables of the ASCII pipeline: the chain check on small tables,
# and the tables against the plain auto step over the shipped one, with threads
# sharing a plan (that case under ThreadSanitizer too).
norvane_add_test(NAME test_transliterate_auto_script_table SOURCES test_transliterate_auto_script_table.cpp
  LIBS norvane_transliteration_builder LABELS unit concurrency TSAN_FILTER *Thread*
  DEPENDS ${NORVANE_TRANSLIT_DATA})
