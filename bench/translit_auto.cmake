# Every transliterator --auto can choose against ICU's built-in ones; needs the
# generated table and corpus.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(bench_translit_auto PRIVATE ICU::i18n ICU::uc)
add_dependencies(bench_translit_auto transliteration_data place_names_corpus)
# Where the ASCII pipeline's time goes per script of the non-Latin names.
add_dependencies(bench_translit_auto_parts transliteration_data place_names_corpus)
