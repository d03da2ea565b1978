find_package(ICU REQUIRED COMPONENTS uc i18n)

# --auto --ascii against ICU's "Any-Latin; Latin-ASCII" over the non-Latin
# CLDR names: heavy, needs the generated table.
norvane_add_test(NAME test_translit_icu_auto_ascii SOURCES test_translit_icu_auto_ascii.cpp
  LIBS norvane_cldr_rules ICU::i18n ICU::uc LABELS nosan DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)
target_compile_definitions(test_translit_icu_auto_ascii PRIVATE NORVANE_CLDR_TRANSFORMS="${NORVANE_CLDR_TRANSFORMS}")

# A deleted run of marks, compiled by the CLDR compiler into a fixture table and
# compared with ICU.
norvane_add_test(NAME test_translit_icu_deletion
  SOURCES test_translit_icu_deletion.cpp ../tools/cldr_translit/table_writer.cpp
  LIBS norvane_cldr_rules norvane_transliteration_builder ICU::i18n ICU::uc)
