# The numex tests build their tables with the internal builder.
foreach(t test_numex test_numex_concurrency)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE norvane_numex_builder)
  endif()
endforeach()
if(TARGET test_numex_concurrency)
  set_tests_properties(test_numex_concurrency PROPERTIES LABELS "unit;concurrency")
endif()
