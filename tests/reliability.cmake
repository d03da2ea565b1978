# Reliability tests: allocation-failure injection, corrupted data files,
# cross-module concurrency and the valgrind memcheck set.

# Allocation-failure tests: every malloc/calloc/realloc/free/strdup/strndup and
# operator new call in this link goes through tests/alloc_fail.cpp, which can
# fail the k-th one. utf8proc is linked statically here so its allocations
# (normalisation, case mapping) can fail too.
find_library(NORVANE_UTF8PROC_STATIC NAMES libutf8proc.a)
set(NORVANE_ALLOC_WRAP
  "-Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=strdup,--wrap=strndup,--wrap=_Znwm,--wrap=_Znam")
file(GLOB NORVANE_ALLOC_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_alloc_failure*.cpp)
foreach(src ${NORVANE_ALLOC_TESTS})
  get_filename_component(name ${src} NAME_WE)
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/alloc_fail.cpp)
  target_link_options(${name} PRIVATE ${NORVANE_ALLOC_WRAP})
  if(NORVANE_UTF8PROC_STATIC)
    # Listed before the library's own -lutf8proc, so the archive wins.
    target_link_libraries(${name} PRIVATE ${NORVANE_UTF8PROC_STATIC})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "unit;allocfail")
endforeach()
