# Reliability tests: allocation-failure injection, corrupted data files,
# cross-module concurrency and the valgrind memcheck set.

# Allocation-failure tests: every malloc/calloc/realloc/free/strdup/strndup and
# operator new call in this link goes through tests/alloc_fail.cpp, which can
# fail the k-th one. utf8proc is linked statically here so its allocations
# (normalisation, case mapping) can fail too; listed before the library's own
# -lutf8proc, so the archive wins.
find_library(NORVANE_UTF8PROC_STATIC NAMES libutf8proc.a REQUIRED)
set(NORVANE_ALLOC_WRAP
  "-Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=strdup,--wrap=strndup,--wrap=_Znwm,--wrap=_Znam")
# The numex and transliteration sweeps build small tables with the builders and
# also load the shipped data files.
norvane_add_test(NAME test_alloc_failure SOURCES test_alloc_failure.cpp alloc_fail.cpp
  LIBS ${NORVANE_UTF8PROC_STATIC} LABELS unit allocfail)
norvane_add_test(NAME test_alloc_failure_features SOURCES test_alloc_failure_features.cpp alloc_fail.cpp
  LIBS ${NORVANE_UTF8PROC_STATIC} LABELS unit allocfail)
norvane_add_test(NAME test_alloc_failure_trie SOURCES test_alloc_failure_trie.cpp alloc_fail.cpp
  LIBS ${NORVANE_UTF8PROC_STATIC} LABELS unit allocfail)
norvane_add_test(NAME test_alloc_failure_numex SOURCES test_alloc_failure_numex.cpp alloc_fail.cpp
  LIBS ${NORVANE_UTF8PROC_STATIC} norvane_numex_builder LABELS unit allocfail DEPENDS numex_data)
norvane_add_test(NAME test_alloc_failure_translit SOURCES test_alloc_failure_translit.cpp alloc_fail.cpp
  LIBS ${NORVANE_UTF8PROC_STATIC} norvane_transliteration_builder LABELS unit allocfail
  DEPENDS ${NORVANE_TRANSLIT_DATA})
foreach(name test_alloc_failure test_alloc_failure_features test_alloc_failure_trie
             test_alloc_failure_numex test_alloc_failure_translit)
  target_link_options(${name} PRIVATE ${NORVANE_ALLOC_WRAP})
endforeach()

# Corrupted data files: thousands of loads each, too slow under valgrind.
norvane_add_test(NAME test_corrupt_files SOURCES test_corrupt_files.cpp LABELS unit nomemcheck)
norvane_add_test(NAME test_corrupt_files_numex SOURCES test_corrupt_files_numex.cpp
  LABELS unit nomemcheck DEPENDS numex_data)
norvane_add_test(NAME test_corrupt_files_translit SOURCES test_corrupt_files_translit.cpp
  LABELS unit nomemcheck DEPENDS ${NORVANE_TRANSLIT_DATA})

# The cross-module multi-thread test (also run under ThreadSanitizer).
norvane_add_test(NAME test_concurrency_all SOURCES test_concurrency_all.cpp
  LIBS norvane_transliteration_builder norvane_numex_builder LABELS unit concurrency
  DEPENDS numex_data ${NORVANE_TRANSLIT_DATA})

# Valgrind memcheck: a memcheck_<test> twin of every unit test executable, run
# only by `ctest -C memcheck -L memcheck` (scripts/test does), so a plain ctest
# never pays for it. Heavy or unsuitable tests stay out: the labels nosan (data
# cross-checks), allocfail (wrapped allocator), concurrency (TSan covers them)
# and nomemcheck. Registered at the end of this directory so the tests of every
# tests/*.cmake file are seen.
find_program(NORVANE_VALGRIND valgrind)
set(NORVANE_MEMCHECK_HEAVY test_numex_icu test_translit_icu)
function(norvane_add_memcheck_tests)
  if(NOT NORVANE_VALGRIND OR NORVANE_SANITIZE OR NORVANE_TSAN)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY NORVANE_TEST_EXECUTABLES)
  foreach(t ${tests})
    get_test_property(${t} LABELS labels)
    if(NOT "unit" IN_LIST labels)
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
