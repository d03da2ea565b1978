# The norvane command end to end, its C++ layer, and the installed package as a
# consumer sees it. Small data tables are written through the engines' own builders.
# The command's worker pipeline runs under ThreadSanitizer with the other
# concurrency tests (the spawned command is the instrumented build): the cases
# that run it with several threads.
norvane_add_test(NAME test_cli SOURCES test_cli.cpp
  LIBS norvane_transliteration_builder norvane_numex_builder LABELS unit concurrency
  TSAN_FILTER *Thread*:*AutoAsciiMatchesThePipe*)
norvane_add_test(NAME test_cli_cpp_layer SOURCES test_cli_cpp_layer.cpp
  LIBS norvane_transliteration_builder norvane_numex_builder)
# The command's JSON writer is tested directly, and its output parsed.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(test_cli PRIVATE nlohmann_json::nlohmann_json)
target_include_directories(test_cli PRIVATE ${PROJECT_SOURCE_DIR}/tools/norvane)
target_compile_definitions(test_cli PRIVATE NORVANE_CLI="$<TARGET_FILE:norvane>")
add_dependencies(test_cli norvane)

# Installing and linking outside the build needs an uninstrumented library.
if(NOT NORVANE_SANITIZE AND NOT NORVANE_TSAN)
  string(REPLACE ";" "," NORVANE_PUBLIC_HEADERS_ARG "${NORVANE_PUBLIC_HEADERS}")
  norvane_add_test(NAME consumer_package LABELS unit nosan
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
      -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-test
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DGENERATOR=${CMAKE_GENERATOR}
      "-DPUBLIC_HEADERS=${NORVANE_PUBLIC_HEADERS_ARG}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumer.cmake)
  set_tests_properties(consumer_package PROPERTIES TIMEOUT 300)
endif()
