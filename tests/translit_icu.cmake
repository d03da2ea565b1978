# ICU agreement of the compiled CLDR data: heavy, needs the generated table.
if(TARGET test_translit_icu)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  target_link_libraries(test_translit_icu PRIVATE norvane_cldr_rules ICU::i18n ICU::uc)
  target_compile_definitions(test_translit_icu PRIVATE NORVANE_CLDR_TRANSFORMS="${NORVANE_CLDR_TRANSFORMS}")
  if(TARGET transliteration_data)
    add_dependencies(test_translit_icu transliteration_data place_names_corpus)
  endif()
  set_tests_properties(test_translit_icu PROPERTIES LABELS "nosan")
endif()

# Parser and compiler unit tests: no table needed.
if(TARGET test_translit_icu_rules)
  target_link_libraries(test_translit_icu_rules PRIVATE norvane_cldr_rules)
endif()

# Insertions over a pass's output: compiled, written, run and compared with ICU.
if(TARGET test_translit_icu_split)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  target_sources(test_translit_icu_split PRIVATE ${PROJECT_SOURCE_DIR}/tools/cldr_translit/table_writer.cpp)
  target_link_libraries(test_translit_icu_split PRIVATE norvane_cldr_rules norvane_transliteration_builder
                        ICU::i18n ICU::uc)
endif()
