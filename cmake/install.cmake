# Installed layout (folders from GNUInstallDirs): the programs in bin/, the
# public headers in include/orven/, liborven in lib/, the CMake package in
# lib/cmake/orven/ (target orven::orven), lib/pkgconfig/orven.pc and the
# example bots in share/orven/examples/.
include(CMakePackageConfigHelpers)

#
# Three components, which the Debian packages follow: programs (package
# orven: the programs, their manual pages and the example bots), dev
# (liborven-dev: headers, static library, CMake and pkg-config files) and, in
# a shared build, lib (liborven0: the shared library).
install(TARGETS orven_tool cfgconvert orven-chat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(TARGETS orven_engine EXPORT orvenTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/orven/orven.h include/orven/engine.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orven
  COMPONENT dev)
install(EXPORT orvenTargets NAMESPACE orven:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orven COMPONENT dev)
configure_package_config_file(cmake/orvenConfig.cmake.in
  ${CMAKE_BINARY_DIR}/orvenConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orven)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvenConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvenConfig.cmake ${CMAKE_BINARY_DIR}/orvenConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orven COMPONENT dev)
# liborven uses utf8proc inside. A static liborven leaves it to the host's
# link line, which plain `pkg-config --libs` must then give; a shared one
# links it itself.
set(ORVEN_UTF8PROC_LIBS "")
foreach(dir ${UTF8PROC_LIBRARY_DIRS})
  if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    string(APPEND ORVEN_UTF8PROC_LIBS " -L${dir}")
  endif()
endforeach()
foreach(lib ${UTF8PROC_LIBRARIES})
  string(APPEND ORVEN_UTF8PROC_LIBS " -l${lib}")
endforeach()
string(STRIP "${ORVEN_UTF8PROC_LIBS}" ORVEN_UTF8PROC_LIBS)
if(BUILD_SHARED_LIBS)
  set(ORVEN_PC_LIBS "")
  set(ORVEN_PC_LIBS_PRIVATE "Libs.private: ${ORVEN_UTF8PROC_LIBS}")
else()
  set(ORVEN_PC_LIBS " ${ORVEN_UTF8PROC_LIBS}")
  set(ORVEN_PC_LIBS_PRIVATE "")
endif()
configure_file(cmake/orven.pc.in ${CMAKE_BINARY_DIR}/orven.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orven.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
foreach(bot ${ORVEN_EXAMPLE_BOTS})
  install(DIRECTORY examples/${bot} DESTINATION ${CMAKE_INSTALL_DATADIR}/orven/examples COMPONENT programs
    PATTERN .gitignore EXCLUDE)
endforeach()
install(DIRECTORY examples/arena DESTINATION ${CMAKE_INSTALL_DATADIR}/orven/examples COMPONENT programs)

# The manual pages, gzipped as Debian keeps them (-9n: no name, no time, so
# that the same sources give the same package).
find_program(ORVEN_GZIP gzip)
set(ORVEN_MAN_PAGES orven orven-chat cfgconvert)
set(ORVEN_MAN_OUTPUTS "")
foreach(page ${ORVEN_MAN_PAGES})
  set(VERSION ${PROJECT_VERSION})
  configure_file(docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  if(ORVEN_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      COMMAND ${ORVEN_GZIP} -9nfk ${CMAKE_BINARY_DIR}/man/${page}.1
      DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1)
    list(APPEND ORVEN_MAN_OUTPUTS ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  else()
    list(APPEND ORVEN_MAN_OUTPUTS ${CMAKE_BINARY_DIR}/man/${page}.1)
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ORVEN_MAN_OUTPUTS})
install(FILES ${ORVEN_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# Each package's copyright (Debian's machine-readable format) and changelog.
set(ORVEN_PACKAGES orven programs liborven-dev dev)
if(BUILD_SHARED_LIBS)
  list(APPEND ORVEN_PACKAGES liborven0 lib)
endif()
while(ORVEN_PACKAGES)
  list(POP_FRONT ORVEN_PACKAGES package component)
  set(PKG ${package})
  set(VERSION ${PROJECT_VERSION}-1)
  configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian @ONLY)
  configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/${package}/copyright COPYONLY)
  set(changelog ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian)
  if(ORVEN_GZIP)
    add_custom_command(OUTPUT ${changelog}.gz
      COMMAND ${ORVEN_GZIP} -9nfk ${changelog}
      DEPENDS ${changelog})
    add_custom_target(changelog_${component} ALL DEPENDS ${changelog}.gz)
    set(changelog ${changelog}.gz)
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${package}/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

# Packages of the install: `cpack` in the build folder writes a .tar.gz of
# the whole install and, where dpkg-deb is present, the Debian packages orven,
# liborven-dev and (in a shared build) liborven0, installing under /usr, with
# dependencies computed from the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME orven)
set(CPACK_PACKAGE_VENDOR "the orven developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rule-based conversation engine for game bots")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "orven developers <orven@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ)
find_program(ORVEN_DPKG_DEB dpkg-deb)
if(ORVEN_DPKG_DEB)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL programs dev)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL lib)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packaged outside the sources: the first Debian revision, whose changelog is
# changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "orven developers <orven@example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/orven")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME orven)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "rule-based conversation engine for game bots - tools
 orven answers what a human player types to a computer-controlled player of
 a shooting game, from a knowledge base of categories. This package holds
 the compile, check and test tool orven, the console chat host orven-chat,
 the profile converter cfgconvert, their manual pages and example bots.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME liborven-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The static library leaves utf8proc to the host's link.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libutf8proc-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "rule-based conversation engine for game bots - development files
 liborven answers what a human player types to a computer-controlled player
 of a shooting game, from a knowledge base of categories, through one C
 header. This package holds the headers, the static library and the CMake
 and pkg-config files to build a host with it.")
set(CPACK_DEBIAN_LIB_PACKAGE_NAME liborven${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIB_DESCRIPTION "rule-based conversation engine for game bots - shared library
 liborven answers what a human player types to a computer-controlled player
 of a shooting game, from a knowledge base of categories, through one C
 header. This package holds the shared library.")
if(BUILD_SHARED_LIBS)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "liborven${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), ${CPACK_DEBIAN_DEV_PACKAGE_DEPENDS}")
  # The library's own package gets a shlibs file; the programs' package finds
  # the library in this build for its dependencies.
  set(CPACK_DEBIAN_LIB_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
endif()
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")
include(CPack)
