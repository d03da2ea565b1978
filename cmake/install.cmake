# Installation as a package: headers under include/norvane/, the static and the
# shared library (with soname), a CMake package giving norvane::core, a
# pkg-config file, the data files at their default paths and the command.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(GLOB NORVANE_PUBLIC_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.hpp)
# The logging macros are the library's own diagnostics, not part of its API.
list(REMOVE_ITEM NORVANE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/src/norvane_log.h)
# The engine's internal headers (C++, not part of the API) stay out too.
list(FILTER NORVANE_PUBLIC_HEADERS EXCLUDE REGEX "/(translit_[a-z_]+|bounded_reader|utf8_decode)\\.h$")
install(FILES ${NORVANE_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norvane COMPONENT dev)

install(TARGETS norvane_core norvane_core_shared
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT dev COMPONENT runtime)

# Data files go where the modules look by default when the prefix is /usr/local
# (share/norvane/...); they are optional so the library installs before the
# data compilers have run.
set(NORVANE_DATA_BUILD_DIR ${CMAKE_BINARY_DIR}/data)
install(FILES ${NORVANE_DATA_BUILD_DIR}/transliteration/transliteration.dat
  DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/transliteration OPTIONAL COMPONENT runtime)
install(FILES ${NORVANE_DATA_BUILD_DIR}/numex/numex.dat
  DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/numex OPTIONAL COMPONENT runtime)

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
