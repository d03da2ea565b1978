# Installation as a package: headers under include/norvane/, the static and the
# shared library (with soname), a CMake package giving norvane::core, a
# pkg-config file, the data files at their default paths, the licences and the
# command.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public API, listed so an internal header (logging, data paths, word
# breaking) never gets installed by being added to src/.
set(NORVANE_PUBLIC_HEADERS
  collections.h crf_context.h file_utils.h float_utils.h matrix.h ngrams.h norvane.hpp
  norvane_features.h numex.h string_utils.h tokens.h transliterate.h trie.h trie_search.h
  unicode_script_types.h unicode_scripts.h)
# Two headers name the default data paths; their installed copies give the
# paths this build compiled in, so a caller using the macros reads the same file.
set(NORVANE_HEADER_STAGE ${PROJECT_BINARY_DIR}/include/norvane)
set(NORVANE_HEADER_FILES)
foreach(h ${NORVANE_PUBLIC_HEADERS})
  set(src ${PROJECT_SOURCE_DIR}/src/${h})
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "public header ${h} is missing from src/")
  endif()
  if(h STREQUAL "transliterate.h" OR h STREQUAL "numex.h")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    file(READ ${src} text)
    string(FIND "${text}" "\"/usr/local/share/norvane/" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${h} no longer names the default data path")
    endif()
    string(REPLACE "\"/usr/local/share/norvane/" "\"${NORVANE_DATA_DIR_DEFAULT}/" text "${text}")
    file(WRITE ${NORVANE_HEADER_STAGE}/${h}.in "${text}")
    configure_file(${NORVANE_HEADER_STAGE}/${h}.in ${NORVANE_HEADER_STAGE}/${h} COPYONLY)
    list(APPEND NORVANE_HEADER_FILES ${NORVANE_HEADER_STAGE}/${h})
  else()
    list(APPEND NORVANE_HEADER_FILES ${src})
  endif()
endforeach()
install(FILES ${NORVANE_HEADER_FILES}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvane COMPONENT dev)

install(TARGETS norvane_core norvane_core_shared
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT dev COMPONENT runtime)

# Data files go where the library looks by default (share/norvane/...), with
# the notices of the data they are built from.
set(NORVANE_DATA_BUILD_DIR ${CMAKE_BINARY_DIR}/data)
if(NORVANE_BUILD_TRANSLIT_DATA)
  install(FILES ${NORVANE_DATA_BUILD_DIR}/transliteration/transliteration.dat
    DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/transliteration COMPONENT runtime)
endif()
install(FILES ${NORVANE_DATA_BUILD_DIR}/numex/numex.dat
  DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/numex COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/LICENSES
  DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/data/LICENSES/NOTICE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# CMake package. The imported targets are written by hand rather than exported
# so the build-tree include paths of the library targets never leak into it.
set(NORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/norvane_core)
get_target_property(NORVANE_SOVERSION norvane_core_shared SOVERSION)
get_target_property(NORVANE_SHARED_NAME norvane_core_shared OUTPUT_NAME)
set(NORVANE_SHARED_FILE
  ${CMAKE_SHARED_LIBRARY_PREFIX}${NORVANE_SHARED_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION})
set(NORVANE_SHARED_SONAME
  ${CMAKE_SHARED_LIBRARY_PREFIX}${NORVANE_SHARED_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX}.${NORVANE_SOVERSION})
set(NORVANE_STATIC_FILE
  ${CMAKE_STATIC_LIBRARY_PREFIX}norvane_core${CMAKE_STATIC_LIBRARY_SUFFIX})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/norvane_coreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/norvane_coreConfig.cmake
  INSTALL_DESTINATION ${NORVANE_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/norvane_coreConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/cmake/norvane_coreConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/norvane_coreConfigVersion.cmake
  DESTINATION ${NORVANE_CMAKE_DIR} COMPONENT dev)

# pkg-config file, relocatable: every path is relative to the .pc file itself.
set(NORVANE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH NORVANE_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${NORVANE_PC_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" NORVANE_PC_TO_PREFIX "${NORVANE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/norvane_core.pc.in
  ${PROJECT_BINARY_DIR}/cmake/norvane_core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/norvane_core.pc
  DESTINATION ${NORVANE_PC_DIR} COMPONENT dev)
