# Installed layout: bin/ programs, include/orven/engine.h, lib/liborven.a,
# lib/cmake/orven/ (target orven::orven) and lib/pkgconfig/orven.pc.
include(CMakePackageConfigHelpers)

install(TARGETS orven_tool cfgconvert RUNTIME DESTINATION bin)
if(TARGET orven-chat)
  install(TARGETS orven-chat RUNTIME DESTINATION bin)
endif()
install(TARGETS orven_engine EXPORT orvenTargets
  ARCHIVE DESTINATION lib
  LIBRARY DESTINATION lib
  INCLUDES DESTINATION include)
install(FILES engine/engine.h DESTINATION include/orven)
install(EXPORT orvenTargets NAMESPACE orven:: DESTINATION lib/cmake/orven)
configure_package_config_file(cmake/orvenConfig.cmake.in
  ${CMAKE_BINARY_DIR}/orvenConfig.cmake INSTALL_DESTINATION lib/cmake/orven)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvenConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvenConfig.cmake ${CMAKE_BINARY_DIR}/orvenConfigVersion.cmake
  DESTINATION lib/cmake/orven)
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
install(FILES ${CMAKE_BINARY_DIR}/orven.pc DESTINATION lib/pkgconfig)
foreach(bot ${ORVEN_EXAMPLE_BOTS})
  install(DIRECTORY examples/${bot} DESTINATION share/orven/examples)
endforeach()
