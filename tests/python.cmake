# The Python package's pytest suites, one CTest entry per file so they run in
# parallel; they import the package the build laid out in <build>/python.
if(TARGET norvane_python)
  foreach(suite api batch trie dask install readme)
    set(name python_${suite})
    add_test(NAME ${name}
      COMMAND ${NORVANE_PYTHON_EXECUTABLE} -m pytest -p no:cacheprovider -q -W ignore::DeprecationWarning
              ${PROJECT_SOURCE_DIR}/python/tests/test_${suite}.py
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS python TIMEOUT 900
      ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python:${PROJECT_SOURCE_DIR}/python/tests;NORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};NORVANE_PYTHON_INSTALL_DIR=${NORVANE_PYTHON_INSTALL_DIR};NORVANE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}")
  endforeach()
endif()
