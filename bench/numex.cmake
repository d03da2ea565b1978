# The numex benchmark builds its table with the internal builder.
target_link_libraries(bench_numex PRIVATE norvane_numex_builder)
# The comparison with words-to-numbers reads the compiled table.
add_dependencies(bench_numex_words numex_data)
