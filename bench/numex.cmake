# The numex benchmark builds its table with the internal builder.
target_link_libraries(bench_numex PRIVATE norvane_numex_builder)
