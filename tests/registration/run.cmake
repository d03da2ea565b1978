# Configures the fixture once per case: a complete registration configures, and
# each fault stops the configuration with its own message.
#   cmake -DFIXTURE=... -DWORK_DIR=... -DGENERATOR=... -DNORVANE_CMAKE_DIR=... -P run.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
  "complete|"
  "missing_source|source [^ ]*/test_gone.cpp does not exist"
  "missing_library|library no_such_lib is not a target or file"
  "missing_dependency|dependency no_such_target is not a target"
  "unregistered|test_stray.cpp is not registered")
file(REMOVE_RECURSE ${WORK_DIR})
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 name)
  list(LENGTH c n)
  set(expected "")
  if(n GREATER 1)
    list(GET c 1 expected)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK_DIR}/${name} -G ${GENERATOR}
                          -DCASE=${name} -DNORVANE_CMAKE_DIR=${NORVANE_CMAKE_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "case ${name}: the configuration failed (${rc}):\n${err}")
    endif()
  elseif(rc EQUAL 0 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "case ${name}: expected a failure matching '${expected}', got ${rc}:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
