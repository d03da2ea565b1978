# The committed script tables must be what the generator makes from data/ucd/.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(gen_out ${PROJECT_BINARY_DIR}/regenerated_scripts)
  add_test(NAME unicode_scripts_regenerate
    COMMAND sh -c "rm -rf '${gen_out}' && '${Python3_EXECUTABLE}' '${PROJECT_SOURCE_DIR}/scripts/gen_unicode_scripts' --out '${gen_out}' && cmp '${gen_out}/unicode_scripts_data.cpp' '${PROJECT_SOURCE_DIR}/src/unicode_scripts_data.cpp' && cmp '${gen_out}/unicode_script_types.h' '${PROJECT_SOURCE_DIR}/src/unicode_script_types.h'")
  set_tests_properties(unicode_scripts_regenerate PROPERTIES LABELS unit)
endif()

if(TARGET test_scripts_threads)
  set_tests_properties(test_scripts_threads PROPERTIES LABELS "unit;concurrency")
endif()
