# The Python package's pytest suites, one CTest entry per file so they run in
# parallel; they import the package the build laid out in <build>/python.
if(TARGET norvane_python)
  foreach(suite api batch trie dask install readme)
    set(name python_${suite})
    norvane_add_test(NAME ${name} LABELS python
      COMMAND ${NORVANE_PYTHON_EXECUTABLE} -m pytest -p no:cacheprovider -q -W ignore::DeprecationWarning
              ${PROJECT_SOURCE_DIR}/python/tests/test_${suite}.py)
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR} TIMEOUT 900
      ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python:${PROJECT_SOURCE_DIR}/python/tests;NORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};NORVANE_PYTHON_INSTALL_DIR=${NORVANE_PYTHON_INSTALL_DIR};NORVANE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}")
  endforeach()
endif()
