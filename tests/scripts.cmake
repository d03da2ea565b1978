norvane_add_test(NAME test_scripts_threads SOURCES test_scripts_threads.cpp LABELS unit concurrency)

# The committed script tables must be what the generator makes from data/ucd/
# (with Debian's interpreter, as every script here).
find_program(NORVANE_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(gen_out ${PROJECT_BINARY_DIR}/regenerated_scripts)
norvane_add_test(NAME unicode_scripts_regenerate
  COMMAND sh -c "rm -rf '${gen_out}' && '${NORVANE_PYTHON3}' '${PROJECT_SOURCE_DIR}/scripts/gen_unicode_scripts' --out '${gen_out}' && cmp '${gen_out}/unicode_scripts_data.cpp' '${PROJECT_SOURCE_DIR}/src/unicode_scripts_data.cpp' && cmp '${gen_out}/unicode_script_types.h' '${PROJECT_SOURCE_DIR}/src/unicode_script_types.h'")
