# Passes of one transliterator over a script's names, for callgrind's
# instruction counts in bench/README.md.
add_executable(translit_pass ${CMAKE_CURRENT_SOURCE_DIR}/translit_pass.cpp)
target_link_libraries(translit_pass PRIVATE norvane_core)
target_compile_definitions(translit_pass PRIVATE NORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
