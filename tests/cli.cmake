# The norvane command end to end, its C++ layer, and the installed package as a
# consumer sees it.
foreach(t test_cli test_cli_cpp_layer)
  if(NOT TARGET ${t})
    continue()
  endif()
  # Small data tables are written through the engines' own builders.
  if(TARGET norvane_transliteration_builder)
    target_link_libraries(${t} PRIVATE norvane_transliteration_builder)
    target_compile_definitions(${t} PRIVATE NORVANE_CLI_TRANSLITERATION_BUILDER)
  endif()
  if(TARGET norvane_numex_builder)
    target_link_libraries(${t} PRIVATE norvane_numex_builder)
    target_compile_definitions(${t} PRIVATE NORVANE_CLI_NUMEX_BUILDER)
  endif()
  # Rows for a module are built only when its source is part of the library.
  foreach(module trie trie_search transliterate numex unicode_scripts ngrams)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${module}.cpp)
      string(TOUPPER ${module} upper)
      target_compile_definitions(${t} PRIVATE NORVANE_CLI_SOURCE_${upper})
    endif()
  endforeach()
endforeach()

if(TARGET test_cli)
  # The command's JSON writer is tested directly, and its output parsed.
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(test_cli PRIVATE nlohmann_json::nlohmann_json)
  target_include_directories(test_cli PRIVATE ${PROJECT_SOURCE_DIR}/tools/norvane)
  target_compile_definitions(test_cli PRIVATE NORVANE_CLI="$<TARGET_FILE:norvane>")
  add_dependencies(test_cli norvane)
  # The command's worker pipeline runs under ThreadSanitizer with the other
  # concurrency tests (the spawned command is the instrumented build).
  set_tests_properties(test_cli PROPERTIES LABELS "unit;concurrency")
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
