# Installation: the libraries, their public headers, a pkg-config file per
# library and a CMake package config (find_package(Strov)), all relocatable
# so that `cmake --install --prefix ANYWHERE` gives a working tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(strov_installed_versions)
foreach(version strov3 strov2 strov1)
  if(NOT TARGET ${version}_${STROV_ARCH})
    continue()
  endif()
  list(APPEND strov_installed_versions ${version})
  install(TARGETS ${version}_${STROV_ARCH} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/${version}/${version}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${version})

  # pkg-config: the prefix is found from the .pc file's own place.
  file(RELATIVE_PATH strov_pc_to_prefix
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  set(STROV_PC_NAME ${version})
  set(STROV_PC_LIBRARY ${version}_${STROV_ARCH})
  string(REPLACE "strov" "" STROV_PC_FORMAT ${version})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/strov.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${version}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${version}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

set(STROV_CONFIG_VERSIONS ${strov_installed_versions})
if(TARGET strovread)
  set(STROV_CONFIG_HAS_READER 1)
else()
  set(STROV_CONFIG_HAS_READER 0)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/StrovConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/StrovConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Strov
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/StrovConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/StrovConfig.cmake ${PROJECT_BINARY_DIR}/cmake/StrovConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Strov)

# The reader: one library for every version, with its own pkg-config file
# and the target Strov::strovread.
if(TARGET strovread)
  install(TARGETS strovread LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/strovread/strovread.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/strovread)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/strovread.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/strovread.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/strovread.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
