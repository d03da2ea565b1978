# The word-break step checked against ICU: needs the generated table and corpus.
find_package(ICU REQUIRED COMPONENTS uc i18n)
norvane_add_test(NAME test_word_break_icu SOURCES test_word_break_icu.cpp
  LIBS ICU::i18n ICU::uc LABELS nosan DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)

norvane_add_test(NAME test_word_break SOURCES test_word_break.cpp LIBS norvane_transliteration_builder)
norvane_add_test(NAME test_word_lists SOURCES test_word_lists.cpp LIBS norvane_cldr_rules)
