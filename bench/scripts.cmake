# ICU is the comparison point for script run detection; the library never links it.
pkg_check_modules(BENCH_ICU_UC IMPORTED_TARGET icu-uc)
if(TARGET bench_scripts)
  if(BENCH_ICU_UC_FOUND)
    target_link_libraries(bench_scripts PRIVATE PkgConfig::BENCH_ICU_UC)
  else()
    set_target_properties(bench_scripts PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
