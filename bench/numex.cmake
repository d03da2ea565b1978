# The numex benchmark builds its table with the internal builder.
if(TARGET bench_numex)
  target_link_libraries(bench_numex PRIVATE norvane_numex_builder)
endif()
# The comparison with words-to-numbers reads the compiled table.
if(TARGET bench_numex_words AND TARGET numex_data)
  add_dependencies(bench_numex_words numex_data)
endif()
