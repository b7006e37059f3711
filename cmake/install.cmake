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
configure_file(cmake/orven.pc.in ${CMAKE_BINARY_DIR}/orven.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orven.pc DESTINATION lib/pkgconfig)
install(DIRECTORY examples/kavrel DESTINATION share/orven/examples)
