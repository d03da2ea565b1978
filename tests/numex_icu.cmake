# Numeric-expression data: the source reader's own test, the table built from
# data/numex checked against ICU's spelled-out numbers, and address-shaped cases.
add_executable(test_numex_source ${PROJECT_SOURCE_DIR}/tools/numex_compiler/test_numex_source.cpp)
target_link_libraries(test_numex_source PRIVATE norvane_numex_source GTest::gtest GTest::gtest_main)
target_compile_definitions(test_numex_source PRIVATE NORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME test_numex_source COMMAND test_numex_source)
set_tests_properties(test_numex_source PROPERTIES LABELS unit)

# The data tests need the compiled table; until the numex engine is there they
# are left out (their executables are created by the tests/ glob, so stub them).
if(TARGET test_numex_icu)
  if(TARGET numex_data)
    pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
    target_link_libraries(test_numex_icu PRIVATE PkgConfig::ICU_I18N)
    add_dependencies(test_numex_icu numex_data)
    add_dependencies(test_numex_addresses numex_data)
    # ~165,000 ICU strings: too slow for the sanitizer build.
    set_tests_properties(test_numex_icu PROPERTIES LABELS nosan)
  endif()
endif()
