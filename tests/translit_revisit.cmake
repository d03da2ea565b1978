find_package(ICU REQUIRED COMPONENTS uc i18n)

# A rule's revisit text against ICU, and a bound on every shipped
# transliterator's output length over the corpus (heavy: needs the table).
norvane_add_test(NAME test_translit_icu_revisit
  SOURCES test_translit_icu_revisit.cpp ../tools/cldr_translit/table_writer.cpp
  LIBS norvane_cldr_rules norvane_transliteration_builder ICU::i18n ICU::uc)
norvane_add_test(NAME test_transliterate_data_growth SOURCES test_transliterate_data_growth.cpp
  LABELS nosan nomemcheck DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)
