# Numeric-expression data: the source reader's own test, the table built from
# data/numex checked against ICU's spelled-out numbers, and address-shaped cases.
add_executable(test_numex_source ${PROJECT_SOURCE_DIR}/tools/numex_compiler/test_numex_source.cpp)
target_link_libraries(test_numex_source PRIVATE norvane_numex_source GTest::gtest GTest::gtest_main)
target_compile_definitions(test_numex_source PRIVATE NORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME test_numex_source COMMAND test_numex_source)
set_tests_properties(test_numex_source PROPERTIES LABELS unit)
