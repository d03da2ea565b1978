# The CLDR table against ICU with the same rules; needs the generated table and corpus.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(bench_translit_icu PRIVATE norvane_cldr_rules ICU::i18n ICU::uc)
target_compile_definitions(bench_translit_icu PRIVATE NORVANE_CLDR_TRANSFORMS="${NORVANE_CLDR_TRANSFORMS}")
add_dependencies(bench_translit_icu transliteration_data place_names_corpus)
