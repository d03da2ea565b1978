# ICU is the comparison point for script run detection; the library never links it.
pkg_check_modules(BENCH_ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(bench_scripts PRIVATE PkgConfig::BENCH_ICU_UC)
