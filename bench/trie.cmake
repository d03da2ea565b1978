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
# Darts is one header (Debian's darts package).
find_path(NORVANE_DARTS_INCLUDE darts.h REQUIRED)
add_executable(peer_darts ${CMAKE_CURRENT_SOURCE_DIR}/peer_darts.cpp)
target_include_directories(peer_darts PRIVATE ${NORVANE_DARTS_INCLUDE})
target_link_libraries(peer_darts PRIVATE benchmark::benchmark)
target_compile_definitions(peer_darts PRIVATE NORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
# One lookup pass for the cache-miss counts of bench/README.md.
add_executable(trie_lookup_pass ${CMAKE_CURRENT_SOURCE_DIR}/trie_lookup_pass.cpp)
target_include_directories(trie_lookup_pass PRIVATE ${NORVANE_DARTS_INCLUDE})
target_link_libraries(trie_lookup_pass PRIVATE norvane_core)
# The rule-shaped keys of the build benchmark are the trie build test's.
target_include_directories(bench_trie PRIVATE ${PROJECT_SOURCE_DIR}/tests)
