# Installed layout (folders from GNUInstallDirs): the programs in bin/, the
# public headers in include/orven/, liborven in lib/, the CMake package in
# lib/cmake/orven/ (target orven::orven), lib/pkgconfig/orven.pc and the
# example bots in share/orven/examples/.
include(CMakePackageConfigHelpers)

install(TARGETS orven_tool cfgconvert orven-chat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orven_engine EXPORT orvenTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/orven/orven.h include/orven/engine.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orven)
install(EXPORT orvenTargets NAMESPACE orven:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orven)
configure_package_config_file(cmake/orvenConfig.cmake.in
  ${CMAKE_BINARY_DIR}/orvenConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orven)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvenConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvenConfig.cmake ${CMAKE_BINARY_DIR}/orvenConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orven)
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
install(FILES ${CMAKE_BINARY_DIR}/orven.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(bot ${ORVEN_EXAMPLE_BOTS})
  install(DIRECTORY examples/${bot} DESTINATION ${CMAKE_INSTALL_DATADIR}/orven/examples)
endforeach()
install(DIRECTORY examples/arena DESTINATION ${CMAKE_INSTALL_DATADIR}/orven/examples)

# Packages of the install: `cpack` in the build folder writes a .tar.gz and,
# where dpkg-deb is present, a .deb that installs under /usr.
set(CPACK_PACKAGE_NAME orven)
set(CPACK_PACKAGE_VENDOR "orven")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rule-based conversation engine for game bots, with its console tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "orven maintainers <orven@localhost>")
set(CPACK_GENERATOR TGZ)
find_program(ORVEN_DPKG_DEB dpkg-deb)
if(ORVEN_DPKG_DEB)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libutf8proc2, libutf8proc-dev")
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")
include(CPack)
