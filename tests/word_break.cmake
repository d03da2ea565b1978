# The word-break step checked against ICU: needs the generated table and corpus.
if(TARGET test_word_break_icu)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  target_link_libraries(test_word_break_icu PRIVATE ICU::i18n ICU::uc)
  if(TARGET transliteration_data)
    add_dependencies(test_word_break_icu transliteration_data place_names_corpus)
  endif()
  set_tests_properties(test_word_break_icu PROPERTIES LABELS "nosan")
endif()

if(TARGET test_word_break)
  target_link_libraries(test_word_break PRIVATE norvane_transliteration_builder)
endif()

if(TARGET test_word_lists)
  target_link_libraries(test_word_lists PRIVATE norvane_cldr_rules)
endif()
