# Numeric-expression data: the source reader's own test, the table built from
# data/numex checked against ICU's spelled-out numbers, and address-shaped cases.
add_executable(test_numex_source ${PROJECT_SOURCE_DIR}/tools/numex_compiler/test_numex_source.cpp)
target_link_libraries(test_numex_source PRIVATE norvane_numex_source GTest::gtest GTest::gtest_main)
target_compile_definitions(test_numex_source PRIVATE NORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME test_numex_source COMMAND test_numex_source)
set_tests_properties(test_numex_source PROPERTIES LABELS unit)

set(NORVANE_NUMEX_DATA_TESTS test_numex_icu test_numex_addresses test_numex_fold)
if(TARGET numex_data)
  pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
  target_link_libraries(test_numex_icu PRIVATE PkgConfig::ICU_I18N)
  foreach(t ${NORVANE_NUMEX_DATA_TESTS})
    add_dependencies(${t} numex_data)
  endforeach()
else()
  # No numex engine in this tree yet, so no table to check: keep the tests out.
  foreach(t ${NORVANE_NUMEX_DATA_TESTS})
    set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    set_tests_properties(${t} PROPERTIES DISABLED TRUE)
  endforeach()
endif()

# The compiler names the file, the line and the problem, and fails.
if(TARGET numex_compiler)
  set(NORVANE_NUMEX_MALFORMED ${PROJECT_SOURCE_DIR}/tools/numex_compiler/testdata/malformed.yaml)
  add_test(NAME numex_compiler_reports_malformed_file
    COMMAND numex_compiler -o ${CMAKE_CURRENT_BINARY_DIR}/malformed.dat ${NORVANE_NUMEX_MALFORMED})
  set_tests_properties(numex_compiler_reports_malformed_file PROPERTIES LABELS unit
    PASS_REGULAR_EXPRESSION "malformed.yaml:5: unknown left context 'multiplied'")
  add_test(NAME numex_compiler_fails_on_malformed_file
    COMMAND numex_compiler -o ${CMAKE_CURRENT_BINARY_DIR}/malformed.dat ${NORVANE_NUMEX_MALFORMED})
  set_tests_properties(numex_compiler_fails_on_malformed_file PROPERTIES LABELS unit WILL_FAIL TRUE)
  # the same language twice is refused by the table builder, naming the file
  add_test(NAME numex_compiler_refuses_repeated_language
    COMMAND numex_compiler -o ${CMAKE_CURRENT_BINARY_DIR}/twice.dat
            ${PROJECT_SOURCE_DIR}/data/numex/en.yaml ${PROJECT_SOURCE_DIR}/data/numex/en.yaml)
  set_tests_properties(numex_compiler_refuses_repeated_language PROPERTIES LABELS unit
    PASS_REGULAR_EXPRESSION "en.yaml: language en added twice")
endif()
