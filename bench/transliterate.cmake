if(TARGET bench_transliterate)
  target_link_libraries(bench_transliterate PRIVATE norvane_transliteration_builder)
endif()
