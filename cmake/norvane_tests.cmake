# Test registration, used by tests/ (and by the registration test's fixture).

# norvane_add_test(NAME name SOURCES file... [LIBS lib...] [LABELS label...]
#                  [DEPENDS target...] [TSAN_FILTER pattern] [C])
# norvane_add_test(NAME name COMMAND command arg... [LABELS label...])
# Every test goes through here. A source file, library or dependency that is
# not there stops the configuration, so no test silently drops out. Sources are
# relative to this folder; LABELS defaults to unit. C marks a plain C caller
# (no GoogleTest, -pedantic). Each executable links the static library, which
# also holds the internal functions the shared one hides. TSAN_FILTER: in a
# ThreadSanitizer build only the matching GoogleTest cases run (the threaded
# ones of a file that is mostly single-threaded; the other builds run them all).
function(norvane_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "C" "NAME;TSAN_FILTER" "SOURCES;LIBS;LABELS;DEPENDS;COMMAND")
  if(NOT T_NAME OR T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "norvane_add_test: needs NAME, got '${T_UNPARSED_ARGUMENTS}'")
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_COMMAND)
    if(T_SOURCES OR T_LIBS OR T_DEPENDS OR T_C)
      message(FATAL_ERROR "norvane_add_test(${T_NAME}): COMMAND takes no SOURCES, LIBS, DEPENDS or C")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    return()
  endif()
  if(NOT T_SOURCES)
    message(FATAL_ERROR "norvane_add_test(${T_NAME}): no SOURCES")
  endif()
  set(sources)
  foreach(src ${T_SOURCES})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "norvane_add_test(${T_NAME}): source ${src} does not exist")
    endif()
    list(APPEND sources ${src})
  endforeach()
  foreach(lib ${T_LIBS})
    if(NOT TARGET ${lib} AND NOT (IS_ABSOLUTE ${lib} AND EXISTS ${lib}))
      message(FATAL_ERROR "norvane_add_test(${T_NAME}): library ${lib} is not a target or file")
    endif()
  endforeach()
  foreach(dep ${T_DEPENDS})
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "norvane_add_test(${T_NAME}): dependency ${dep} is not a target")
    endif()
  endforeach()

  add_executable(${T_NAME} ${sources})
  if(T_C)
    set_target_properties(${T_NAME} PROPERTIES LINKER_LANGUAGE CXX)
    target_compile_options(${T_NAME} PRIVATE -pedantic)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} norvane_core)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} norvane_core GTest::gtest GTest::gtest_main
                          Threads::Threads)
    target_compile_definitions(${T_NAME} PRIVATE
      NORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      NORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  # The sanitizer builds never run these, so do not build them either.
  if((NORVANE_SANITIZE OR NORVANE_TSAN) AND "nosan" IN_LIST T_LABELS)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  if(NORVANE_TSAN AND T_TSAN_FILTER)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_filter=${T_TSAN_FILTER})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  set_property(GLOBAL APPEND PROPERTY NORVANE_TEST_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY NORVANE_TEST_EXECUTABLES ${T_NAME})
endfunction()

# norvane_check_unregistered_tests(): a test_*.cpp or c_*.c file in the current
# source directory that no norvane_add_test call names would never run; stop.
function(norvane_check_unregistered_tests)
  get_property(registered GLOBAL PROPERTY NORVANE_TEST_SOURCES)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/c_*.c)
  foreach(f ${files})
    if(NOT f IN_LIST registered)
      message(FATAL_ERROR "${f} is not registered: add a norvane_add_test call for it")
    endif()
  endforeach()
endfunction()
