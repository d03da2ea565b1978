# Fuzz targets for the data compilers' source readers, which live in tools/.
if(TARGET fuzz_source_numex)
  if(TARGET norvane_numex_source)
    target_link_libraries(fuzz_source_numex PRIVATE norvane_numex_source)
  else()
    set_target_properties(fuzz_source_numex PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
