# The norvane command end to end, and the installed package as a consumer sees it.
if(TARGET test_cli)
  target_compile_definitions(test_cli PRIVATE NORVANE_CLI="$<TARGET_FILE:norvane>")
  add_dependencies(test_cli norvane)
  foreach(module trie trie_search transliterate numex unicode_scripts ngrams)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${module}.cpp)
      string(TOUPPER ${module} upper)
      target_compile_definitions(test_cli PRIVATE NORVANE_CLI_SOURCE_${upper})
    endif()
  endforeach()
endif()

# Installing and linking outside the build needs an uninstrumented library.
if(NOT NORVANE_SANITIZE AND NOT NORVANE_TSAN)
  add_test(NAME consumer_package
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
      -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-test
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run_consumer.cmake)
  set_tests_properties(consumer_package PROPERTIES LABELS "unit;nosan" TIMEOUT 300)
endif()
