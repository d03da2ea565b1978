# The transliteration tests build their tables with the table builder; the
# concurrency test also runs under ThreadSanitizer.
foreach(t test_transliterate test_transliterate_engine test_transliterate_file
          test_transliterate_concurrency test_transliterate_alloc)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE norvane_transliteration_builder)
  endif()
endforeach()
if(TARGET test_transliterate_concurrency)
  set_tests_properties(test_transliterate_concurrency PROPERTIES LABELS "unit;concurrency")
endif()

# The accelerators against the general engine, on random rule sets.
if(TARGET test_transliterate_differential)
  target_link_libraries(test_transliterate_differential PRIVATE norvane_transliteration_builder)
endif()

# Every transliterator of the shipped table, accelerators on and off: heavy.
if(TARGET test_transliterate_data_differential)
  if(TARGET transliteration_data)
    add_dependencies(test_transliterate_data_differential transliteration_data place_names_corpus)
  endif()
  set_tests_properties(test_transliterate_data_differential PROPERTIES LABELS "nosan;nomemcheck")
endif()
