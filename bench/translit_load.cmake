# The load benchmark reads the table the normal build compiles.
add_dependencies(bench_translit_load transliteration_data)
