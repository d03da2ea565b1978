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
