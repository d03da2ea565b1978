# The norvane command end to end, its C++ layer, and the installed package as a
# consumer sees it. Small data tables are written through the engines' own builders.
foreach(name test_cli test_cli_cpp_layer)
  norvane_add_test(NAME ${name} SOURCES ${name}.cpp
    LIBS norvane_transliteration_builder norvane_numex_builder)
endforeach()
# The command's worker pipeline runs under ThreadSanitizer with the other
# concurrency tests (the spawned command is the instrumented build).
target_compile_definitions(test_cli PRIVATE NORVANE_CLI="$<TARGET_FILE:norvane>")
add_dependencies(test_cli norvane)
set_tests_properties(test_cli PROPERTIES LABELS "unit;concurrency")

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
