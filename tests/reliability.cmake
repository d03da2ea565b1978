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

# Valgrind memcheck: a memcheck_<test> twin of every unit test executable, run
# only by `ctest -C memcheck -L memcheck` (scripts/test does), so a plain ctest
# never pays for it. Heavy or unsuitable tests stay out: the labels nosan (data
# cross-checks), allocfail (wrapped allocator), concurrency (TSan covers them)
# and nomemcheck. Registered at the end of this directory so tests and labels
# added by the other tests/*.cmake files are seen.
find_program(NORVANE_VALGRIND valgrind)
set(NORVANE_MEMCHECK_HEAVY test_numex_icu test_translit_icu)
function(norvane_add_memcheck_tests)
  if(NOT NORVANE_VALGRIND OR NORVANE_SANITIZE OR NORVANE_TSAN)
    return()
  endif()
  get_property(tests DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY TESTS)
  foreach(t ${tests})
    if(NOT TARGET ${t})
      continue()
    endif()
    get_test_property(${t} LABELS labels)
    get_test_property(${t} DISABLED disabled)
    if(NOT "unit" IN_LIST labels OR disabled)
      continue()
    endif()
    # The ICU cross-checks of the shipped data run for minutes under valgrind.
    set(skip FALSE)
    if(t IN_LIST NORVANE_MEMCHECK_HEAVY)
      set(skip TRUE)
    endif()
    foreach(l nosan allocfail concurrency nomemcheck)
      if(l IN_LIST labels)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    add_test(NAME memcheck_${t} CONFIGURATIONS memcheck
      COMMAND ${NORVANE_VALGRIND} --quiet --error-exitcode=99 --leak-check=full
              --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect
              --child-silent-after-fork=yes $<TARGET_FILE:${t}>)
    get_test_property(${t} ENVIRONMENT env)
    set_tests_properties(memcheck_${t} PROPERTIES LABELS memcheck TIMEOUT 900)
    if(env)
      set_tests_properties(memcheck_${t} PROPERTIES ENVIRONMENT "${env}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL norvane_add_memcheck_tests)

# Corrupted data files: thousands of loads each, too slow under valgrind.
file(GLOB NORVANE_CORRUPT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_corrupt_files*.cpp)
foreach(src ${NORVANE_CORRUPT_TESTS})
  get_filename_component(name ${src} NAME_WE)
  set_tests_properties(${name} PROPERTIES LABELS "unit;nomemcheck")
endforeach()

# The cross-module multi-thread test (also run under ThreadSanitizer).
if(TARGET test_concurrency_all)
  set_tests_properties(test_concurrency_all PROPERTIES LABELS "unit;concurrency")
endif()

# The numex and transliteration sweeps build small tables with the builders and
# also load the shipped data files.
if(TARGET test_alloc_failure_numex)
  if(TARGET norvane_numex_builder)
    target_link_libraries(test_alloc_failure_numex PRIVATE norvane_numex_builder)
    if(TARGET numex_data)
      add_dependencies(test_alloc_failure_numex numex_data)
    endif()
  else()
    set_target_properties(test_alloc_failure_numex PROPERTIES EXCLUDE_FROM_ALL TRUE)
    set_tests_properties(test_alloc_failure_numex PROPERTIES DISABLED TRUE)
  endif()
endif()
if(TARGET test_corrupt_files_numex AND TARGET numex_data)
  add_dependencies(test_corrupt_files_numex numex_data)
endif()
if(TARGET test_corrupt_files_translit AND TARGET transliteration_data)
  add_dependencies(test_corrupt_files_translit transliteration_data)
endif()
if(TARGET test_alloc_failure_translit)
  if(TARGET norvane_transliteration_builder)
    target_link_libraries(test_alloc_failure_translit PRIVATE norvane_transliteration_builder)
  else()
    set_target_properties(test_alloc_failure_translit PROPERTIES EXCLUDE_FROM_ALL TRUE)
    set_tests_properties(test_alloc_failure_translit PROPERTIES DISABLED TRUE)
  endif()
endif()
if(TARGET test_concurrency_all)
  foreach(lib norvane_transliteration_builder norvane_numex_builder)
    if(TARGET ${lib})
      target_link_libraries(test_concurrency_all PRIVATE ${lib})
    endif()
  endforeach()
  if(TARGET numex_data)
    add_dependencies(test_concurrency_all numex_data)
  endif()
endif()
if(TARGET test_concurrency_all AND TARGET transliteration_data)
  add_dependencies(test_concurrency_all transliteration_data)
endif()
if(TARGET test_alloc_failure_translit AND TARGET transliteration_data)
  add_dependencies(test_alloc_failure_translit transliteration_data)
endif()
