# The load benchmark reads the table the normal build compiles.
if(TARGET bench_translit_load AND TARGET transliteration_data)
  add_dependencies(bench_translit_load transliteration_data)
endif()
