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

# Fixtures compiled by the CLDR compiler, written through the table writer, run
# through the engine and compared with ICU: insertions over a pass's output
# (split) and global filters over transform steps (filter_runs).
foreach(fixture test_translit_icu_split test_translit_filter_runs)
  if(TARGET ${fixture})
    find_package(ICU REQUIRED COMPONENTS uc i18n)
    target_sources(${fixture} PRIVATE ${PROJECT_SOURCE_DIR}/tools/cldr_translit/table_writer.cpp)
    target_link_libraries(${fixture} PRIVATE norvane_cldr_rules norvane_transliteration_builder
                          ICU::i18n ICU::uc)
  endif()
endforeach()
