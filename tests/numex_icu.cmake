# Numeric-expression data: the source reader's own test, the table built from
# data/numex checked against ICU's spelled-out numbers, and address-shaped cases.
norvane_add_test(NAME test_numex_source SOURCES ../tools/numex_compiler/test_numex_source.cpp
  LIBS norvane_numex_source)
pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
# A data cross-check like the transliteration ones: not under the sanitizers
# (the recogniser's own tests and its fuzzers run there).
norvane_add_test(NAME test_numex_icu SOURCES test_numex_icu.cpp
  LIBS PkgConfig::ICU_I18N LABELS unit nosan DEPENDS numex_data)
norvane_add_test(NAME test_numex_addresses SOURCES test_numex_addresses.cpp DEPENDS numex_data)
norvane_add_test(NAME test_numex_fold SOURCES test_numex_fold.cpp DEPENDS numex_data)

# The compiler names the file, the line and the problem, and fails.
set(NORVANE_NUMEX_MALFORMED ${PROJECT_SOURCE_DIR}/tools/numex_compiler/testdata/malformed.yaml)
norvane_add_test(NAME numex_compiler_reports_malformed_file
  COMMAND numex_compiler -o ${CMAKE_CURRENT_BINARY_DIR}/malformed.dat ${NORVANE_NUMEX_MALFORMED})
set_tests_properties(numex_compiler_reports_malformed_file PROPERTIES
  PASS_REGULAR_EXPRESSION "malformed.yaml:5: unknown left context 'multiplied'")
norvane_add_test(NAME numex_compiler_fails_on_malformed_file
  COMMAND numex_compiler -o ${CMAKE_CURRENT_BINARY_DIR}/malformed.dat ${NORVANE_NUMEX_MALFORMED})
set_tests_properties(numex_compiler_fails_on_malformed_file PROPERTIES WILL_FAIL TRUE)
# the same language twice is refused by the table builder, naming the file
norvane_add_test(NAME numex_compiler_refuses_repeated_language
  COMMAND numex_compiler -o ${CMAKE_CURRENT_BINARY_DIR}/twice.dat
          ${PROJECT_SOURCE_DIR}/data/numex/en.yaml ${PROJECT_SOURCE_DIR}/data/numex/en.yaml)
set_tests_properties(numex_compiler_refuses_repeated_language PROPERTIES
  PASS_REGULAR_EXPRESSION "en.yaml: language en added twice")
