# Installs the build into a fresh prefix, then checks what a consumer sees
# there alone: the installed files, the exported symbols, every public header
# on its own in C and C++, a C consumer (pkg-config), a C++ consumer
# (find_package), norvane beside libdatrie in one program, the data lookup and
# the installed command.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -DGENERATOR=... -DPUBLIC_HEADERS=a.h,b.h,... -P run_consumer.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER GENERATOR PUBLIC_HEADERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_consumer.cmake needs -D${var}=...")
  endif()
endforeach()
string(REPLACE "," ";" PUBLIC_HEADERS "${PUBLIC_HEADERS}")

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

foreach(f lib/libnorvane_core.a lib/libnorvane_core.so lib/libnorvane_core.so.0
          lib/pkgconfig/norvane_core.pc lib/cmake/norvane_core/norvane_coreConfig.cmake bin/norvane
          share/norvane/transliteration/transliteration.dat share/norvane/numex/numex.dat
          share/norvane/LICENSES/NOTICE share/norvane/LICENSES/Unicode-3.0.txt
          share/norvane/LICENSES/ICU.txt share/doc/norvane_core/LICENSE share/doc/norvane_core/NOTICE)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# Exactly the public headers: internal ones (logging, data paths, word
# breaking) stay in the source tree.
file(GLOB installed RELATIVE ${prefix}/include/norvane ${prefix}/include/norvane/*)
list(SORT installed)
set(expected ${PUBLIC_HEADERS})
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed headers ${installed}\nexpected ${expected}")
endif()

# Each header compiles on its own, as C11 (the C ones) and as C++20.
file(MAKE_DIRECTORY ${WORK_DIR}/headers)
foreach(h ${PUBLIC_HEADERS})
  string(MAKE_C_IDENTIFIER ${h} id)
  if(h MATCHES "\\.h$")
    file(WRITE ${WORK_DIR}/headers/${id}.c "#include <norvane/${h}>\n")
    run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -pedantic -fsyntax-only -I${prefix}/include
        ${WORK_DIR}/headers/${id}.c)
  endif()
  file(WRITE ${WORK_DIR}/headers/${id}.cpp "#include <norvane/${h}>\n")
  run(${CXX_COMPILER} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${prefix}/include
      ${WORK_DIR}/headers/${id}.cpp)
endforeach()

# The shared library exports the public API only, every symbol under the
# NORVANE_CORE_0 version: the functions and data the public headers declare,
# which are the default-visibility ones of the static library.
execute_process(COMMAND readelf -d ${prefix}/lib/libnorvane_core.so OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "SONAME[^\n]*libnorvane_core\\.so\\.0")
  message(FATAL_ERROR "libnorvane_core.so has no soname libnorvane_core.so.0:\n${dyn}")
endif()
run(nm -D --defined-only ${prefix}/lib/libnorvane_core.so)
string(REGEX REPLACE "\n$" "" dynsyms "${LAST_OUTPUT}")
string(REPLACE "\n" ";" dynsyms "${dynsyms}")
set(exported)
foreach(line ${dynsyms})
  if(line MATCHES " A NORVANE_CORE_0$")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] ([A-Za-z_][A-Za-z0-9_]*)@@NORVANE_CORE_0$")
    message(FATAL_ERROR "exported outside the public API or its version: ${line}")
  endif()
  list(APPEND exported ${CMAKE_MATCH_1})
endforeach()
run(readelf -s --wide ${prefix}/lib/libnorvane_core.a)
string(REPLACE "\n" ";" archive "${LAST_OUTPUT}")
set(public)
foreach(line ${archive})
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +(0x)?[0-9a-f]+ (FUNC|OBJECT) +GLOBAL DEFAULT +[0-9]+ ([A-Za-z_][A-Za-z0-9_]*)$")
    list(APPEND public ${CMAKE_MATCH_3})
  endif()
endforeach()
list(SORT exported)
list(REMOVE_DUPLICATES public)
list(SORT public)
if(NOT exported STREQUAL public)
  set(missing ${public})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${public})
  message(FATAL_ERROR "the version script and the public headers disagree:\n"
                      "declared but not exported: ${missing}\nexported but not declared: ${extra}")
endif()
list(LENGTH exported count)
message(STATUS "libnorvane_core.so exports ${count} symbols, all NORVANE_CORE_0")

# C through pkg-config, with nothing but the installed prefix.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --variable=datadir norvane_core)
string(STRIP "${LAST_OUTPUT}" pc_datadir)
file(REAL_PATH "${pc_datadir}" pc_datadir)
file(REAL_PATH "${prefix}/share/norvane" share)
if(NOT pc_datadir STREQUAL share)
  message(FATAL_ERROR "pkg-config datadir is ${pc_datadir}, not ${share}")
endif()
run(pkg-config --cflags --libs norvane_core)
string(STRIP "${LAST_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/consumer.c ${pc_flags}
    -o ${WORK_DIR}/consumer_c)
set(run_env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib)
run(${run_env} ${WORK_DIR}/consumer_c ${share}/transliteration/transliteration.dat ${share}/numex/numex.dat)
message(STATUS "${LAST_OUTPUT}")
# NULL set-up reads NORVANE_DATA_DIR; a directory without the files fails
# with the path named.
run(${run_env} NORVANE_DATA_DIR=${share} ${WORK_DIR}/consumer_c --default)
file(MAKE_DIRECTORY ${WORK_DIR}/empty)
execute_process(COMMAND ${run_env} NORVANE_DATA_DIR=${WORK_DIR}/empty ${WORK_DIR}/consumer_c --default
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0 OR NOT err MATCHES "${WORK_DIR}/empty/transliteration/transliteration.dat")
  message(FATAL_ERROR "set-up from an empty NORVANE_DATA_DIR gave ${rc}:\n${err}")
endif()

# norvane and libdatrie in one program, from two C files, in both link orders
# (the first library gives the program its trie_new and trie_save).
run(pkg-config --cflags --libs datrie-0.2)
string(STRIP "${LAST_OUTPUT}" datrie_flags)
separate_arguments(datrie_flags UNIX_COMMAND "${datrie_flags}")
set(beside ${SOURCE_DIR}/beside_main.c ${SOURCE_DIR}/beside_norvane.c ${SOURCE_DIR}/beside_datrie.c)
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${beside} ${pc_flags} ${datrie_flags}
    -o ${WORK_DIR}/beside_norvane_first)
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${beside} ${datrie_flags} ${pc_flags}
    -o ${WORK_DIR}/beside_datrie_first)
# The norvane trie the datrie-first program loads comes from the command.
file(WRITE ${WORK_DIR}/keys.tsv "straße\t1\nstreet\t2\nst\t3\n")
execute_process(COMMAND ${prefix}/bin/norvane trie build ${WORK_DIR}/made.trie
  INPUT_FILE ${WORK_DIR}/keys.tsv RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "norvane trie build failed (${rc})")
endif()
run(${run_env} ${WORK_DIR}/beside_datrie_first datrie-first ${WORK_DIR}/made.trie ${WORK_DIR}/made.tri)
message(STATUS "${LAST_OUTPUT}")
run(${run_env} ${WORK_DIR}/beside_norvane_first norvane-first ${WORK_DIR}/new.trie ${WORK_DIR}/made.tri)
message(STATUS "${LAST_OUTPUT}")
# The other library loaded first must not take over the calls either: the
# versioned references name the library they were linked against.
run(pkg-config --variable=libdir datrie-0.2)
string(STRIP "${LAST_OUTPUT}" datrie_libdir)
run(${run_env} LD_PRELOAD=${datrie_libdir}/libdatrie.so
    ${WORK_DIR}/beside_norvane_first norvane-first ${WORK_DIR}/new.trie ${WORK_DIR}/made.tri)
run(${run_env} LD_PRELOAD=${prefix}/lib/libnorvane_core.so
    ${WORK_DIR}/beside_datrie_first datrie-first ${WORK_DIR}/made.trie ${WORK_DIR}/made.tri)
run(${prefix}/bin/norvane trie get ${WORK_DIR}/new.trie straße)
if(NOT LAST_OUTPUT STREQUAL "1\n")
  message(FATAL_ERROR "the trie written beside libdatrie gave '${LAST_OUTPUT}'")
endif()

# C++ through find_package(norvane_core), shared and static.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cpp -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cpp)
run(${run_env} ${WORK_DIR}/cpp/consumer_shared)
message(STATUS "${LAST_OUTPUT}")
run(${WORK_DIR}/cpp/consumer_static)
message(STATUS "${LAST_OUTPUT}")

# The installed command finds the installed data beside it; NORVANE_DATA_DIR
# takes over from that.
run(${prefix}/bin/norvane --version)
run(${prefix}/bin/norvane transliterate latin-ascii "Straße")
if(NOT LAST_OUTPUT STREQUAL "Strasse\n")
  message(FATAL_ERROR "installed norvane transliterate gave '${LAST_OUTPUT}'")
endif()
run(${prefix}/bin/norvane numex en "thirty west twenty-sixth street")
if(NOT LAST_OUTPUT STREQUAL "30 west 26th street\n")
  message(FATAL_ERROR "installed norvane numex gave '${LAST_OUTPUT}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env NORVANE_DATA_DIR=${WORK_DIR}/empty
  ${prefix}/bin/norvane numex en "thirty" RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 3 OR NOT err MATCHES "${WORK_DIR}/empty/numex/numex.dat")
  message(FATAL_ERROR "norvane with an empty NORVANE_DATA_DIR gave ${rc}:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
