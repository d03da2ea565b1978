# Peer programs for the trie benchmark. They never link norvane_core: libdatrie
# exports C symbols of the same names (trie_new, trie_save, ...).
find_library(NORVANE_DATRIE_LIB datrie REQUIRED)
find_library(NORVANE_MARISA_LIB marisa REQUIRED)
find_path(NORVANE_DATRIE_INCLUDE datrie/trie.h REQUIRED)
find_path(NORVANE_MARISA_INCLUDE marisa.h REQUIRED)
add_executable(peer_datrie ${CMAKE_CURRENT_SOURCE_DIR}/peer_datrie.cpp)
target_include_directories(peer_datrie PRIVATE ${NORVANE_DATRIE_INCLUDE})
target_link_libraries(peer_datrie PRIVATE ${NORVANE_DATRIE_LIB} benchmark::benchmark)
target_compile_definitions(peer_datrie PRIVATE NORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_executable(peer_marisa ${CMAKE_CURRENT_SOURCE_DIR}/peer_marisa.cpp)
target_include_directories(peer_marisa PRIVATE ${NORVANE_MARISA_INCLUDE})
target_link_libraries(peer_marisa PRIVATE ${NORVANE_MARISA_LIB} benchmark::benchmark)
target_compile_definitions(peer_marisa PRIVATE NORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
# The rule-shaped keys of the build benchmark are the trie build test's.
target_include_directories(bench_trie PRIVATE ${PROJECT_SOURCE_DIR}/tests)
