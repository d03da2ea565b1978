# Global filters over transform steps: a compiled fixture through the engine, against ICU.
if(TARGET test_translit_filter_runs)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  target_sources(test_translit_filter_runs PRIVATE ${PROJECT_SOURCE_DIR}/tools/cldr_translit/table_writer.cpp)
  target_link_libraries(test_translit_filter_runs PRIVATE norvane_cldr_rules norvane_transliteration_builder
                        ICU::i18n ICU::uc)
endif()
