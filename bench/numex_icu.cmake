# The numex-versus-ICU benchmark needs ICU and the compiled table; it has its own
# main, which prints the throughput ratio of the two.
pkg_check_modules(ICU_I18N_BENCH REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
target_include_directories(bench_numex_icu PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_numex_icu PRIVATE PkgConfig::ICU_I18N_BENCH)
add_dependencies(bench_numex_icu numex_data)
