# Installs the build into a fresh prefix, then builds and runs a C consumer
# (pkg-config) and a C++ consumer (find_package) against that prefix alone.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DGENERATOR=... -P run_consumer.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_consumer.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f include/norvane/string_utils.h include/norvane/collections.h include/norvane/norvane.hpp
          lib/libnorvane_core.a lib/libnorvane_core.so lib/libnorvane_core.so.0
          lib/pkgconfig/norvane_core.pc lib/cmake/norvane_core/norvane_coreConfig.cmake bin/norvane)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(EXISTS ${prefix}/include/norvane/norvane_log.h)
  message(FATAL_ERROR "the internal logging header was installed")
endif()
execute_process(COMMAND readelf -d ${prefix}/lib/libnorvane_core.so OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "SONAME[^\n]*libnorvane_core\\.so\\.0")
  message(FATAL_ERROR "libnorvane_core.so has no soname libnorvane_core.so.0:\n${dyn}")
endif()

# C through pkg-config, with nothing but the installed prefix.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs norvane_core)
string(STRIP "${LAST_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/consumer.c ${pc_flags}
    -o ${WORK_DIR}/consumer_c)
set(data_args)
set(translit_dat ${prefix}/share/norvane/transliteration/transliteration.dat)
set(numex_dat ${prefix}/share/norvane/numex/numex.dat)
if(EXISTS ${translit_dat} AND EXISTS ${numex_dat})
  set(data_args ${translit_dat} ${numex_dat})
endif()
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/consumer_c ${data_args})
message(STATUS "${LAST_OUTPUT}")

# C++ through find_package(norvane_core), shared and static.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cpp -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cpp)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/cpp/consumer_shared)
message(STATUS "${LAST_OUTPUT}")
run(${WORK_DIR}/cpp/consumer_static)
message(STATUS "${LAST_OUTPUT}")

# The installed command finds the installed data beside it.
run(${prefix}/bin/norvane --version)
if(EXISTS ${prefix}/share/norvane/transliteration/transliteration.dat)
  run(${prefix}/bin/norvane transliterate latin-ascii "Straße")
  if(NOT LAST_OUTPUT STREQUAL "Strasse\n")
    message(FATAL_ERROR "installed norvane transliterate gave '${LAST_OUTPUT}'")
  endif()
endif()
if(EXISTS ${prefix}/share/norvane/numex/numex.dat)
  run(${prefix}/bin/norvane numex en "thirty west twenty-sixth street")
  if(NOT LAST_OUTPUT STREQUAL "30 west 26th street\n")
    message(FATAL_ERROR "installed norvane numex gave '${LAST_OUTPUT}'")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
