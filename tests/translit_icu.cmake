find_package(ICU REQUIRED COMPONENTS uc i18n)

# ICU agreement of the compiled CLDR data: heavy, needs the generated table.
norvane_add_test(NAME test_translit_icu SOURCES test_translit_icu.cpp
  LIBS norvane_cldr_rules ICU::i18n ICU::uc LABELS nosan
  DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)
target_compile_definitions(test_translit_icu PRIVATE NORVANE_CLDR_TRANSFORMS="${NORVANE_CLDR_TRANSFORMS}")

# Parser and compiler unit tests: no table needed.
norvane_add_test(NAME test_translit_icu_rules SOURCES test_translit_icu_rules.cpp LIBS norvane_cldr_rules)

# Fixtures compiled by the CLDR compiler, written through the table writer, run
# through the engine and compared with ICU: insertions over a pass's output
# (split) and global filters over transform steps (filter_runs).
foreach(fixture test_translit_icu_split test_translit_filter_runs)
  norvane_add_test(NAME ${fixture}
    SOURCES ${fixture}.cpp ../tools/cldr_translit/table_writer.cpp
    LIBS norvane_cldr_rules norvane_transliteration_builder ICU::i18n ICU::uc)
endforeach()

# Against ICU's built-in transliterators by ID, and the script-language index:
# heavy, needs the generated table.
norvane_add_test(NAME test_translit_icu_builtin SOURCES test_translit_icu_builtin.cpp
  LIBS norvane_cldr_rules ICU::i18n ICU::uc LABELS nosan DEPENDS ${NORVANE_TRANSLIT_DATA} place_names_corpus)
target_compile_definitions(test_translit_icu_builtin PRIVATE NORVANE_CLDR_TRANSFORMS="${NORVANE_CLDR_TRANSFORMS}")
