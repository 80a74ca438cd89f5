# Installation: the libraries, their public headers, a pkg-config file per
# library and a CMake package config (find_package(Strov)), all relocatable
# so that `cmake --install --prefix ANYWHERE` gives a working tree. Every
# piece carries the project's version.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# bin/ to lib/ of the install layout: installed programs find the libraries
# from their own place, wherever the prefix is.
file(RELATIVE_PATH STROV_INSTALL_BIN_TO_LIB
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

# strov_install_program(TARGET): installs an executable to bin/.
function(strov_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${STROV_INSTALL_BIN_TO_LIB}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# strov_install_component(NAME DESCRIPTION [TARGET LIBRARY]): installs the
# library NAME_<arch> (or LIBRARY), its header NAME/NAME.h and NAME.pc, and
# makes NAME a component of the CMake package. A library this processor does
# not build is left out.
function(strov_install_component name description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TARGET" "")
  set(library ${name}_${STROV_ARCH})
  if(arg_TARGET)
    set(library ${arg_TARGET})
  endif()
  if(NOT TARGET ${library})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY STROV_INSTALLED_COMPONENTS ${name})
  set_property(GLOBAL APPEND PROPERTY STROV_INSTALLED_LIBRARIES ${library})
  # A DLL goes to bin/, its import library to lib/.
  install(TARGETS ${library} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/${name}/${name}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name})
  # Windows hosts link the import library or load the DLL: no pkg-config
  # file there.
  if(WIN32)
    return()
  endif()

  # pkg-config: the prefix is found from the .pc file's own place.
  file(RELATIVE_PATH STROV_PC_TO_PREFIX
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  set(STROV_PC_NAME ${name})
  set(STROV_PC_LIBRARY ${library})
  set(STROV_PC_DESCRIPTION "${description}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install/strov.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# The installed libraries, after their targets exist. A new library is one
# more line here.
function(strov_install_components)
  strov_install_component(strov3 "Writes Strov dataset files of format version 3, minor version 2")
  strov_install_component(strov2 "Writes Strov dataset files of format version 2")
  strov_install_component(strov1 "Writes Strov dataset files of format version 1")
  strov_install_component(strovread "Reads Strov dataset files of format versions 1, 2 and 3" TARGET strovread)

  # The CMake package names the Linux libraries' files.
  if(WIN32)
    return()
  endif()
  get_property(STROV_CONFIG_COMPONENTS GLOBAL PROPERTY STROV_INSTALLED_COMPONENTS)
  get_property(STROV_CONFIG_LIBRARIES GLOBAL PROPERTY STROV_INSTALLED_LIBRARIES)
  configure_package_config_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install/StrovConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/StrovConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Strov
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  # A request for 1.x up to this version is served; one for 0.x or 2.x is not.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/StrovConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/StrovConfig.cmake ${PROJECT_BINARY_DIR}/cmake/StrovConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Strov)
endfunction()

# The Python package, to the prefix's site directory that Debian's python3
# searches: PREFIX/lib/python3/dist-packages/strov for the prefix /usr,
# PREFIX/lib/python3.X/dist-packages/strov for any other (for /usr/local
# that is where it looks; X is the interpreter's, found at configure time).
# The prefix is the one of the install (cmake --install --prefix), so the
# choice is made then. _installed.py names the library directory relative to
# the package: the installed package finds the prefix's libraries from its
# own place, wherever the prefix is. The package loads the 64-bit
# libraries, so only a 64-bit build installs it.
function(strov_install_python)
  if(NOT STROV_ARCH STREQUAL x64)
    return()
  endif()
  set(python /usr/bin/python3)
  if(NOT EXISTS ${python})
    find_program(python NAMES python3)
  endif()
  execute_process(COMMAND ${python} -c "import sys; print('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT python_version)
    set(python_version 3)
  endif()
  # Both site directories lie as deep below the prefix.
  file(RELATIVE_PATH STROV_PYTHON_TO_LIB ${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages/strov
    ${CMAKE_INSTALL_FULL_LIBDIR})
  file(WRITE ${PROJECT_BINARY_DIR}/python/_installed.py
    "\"\"\"Installed by cmake --install: where the libraries lie, relative to this package.\"\"\"\n\n"
    "LIBRARY_DIR = \"${STROV_PYTHON_TO_LIB}\"\n")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(STROV_PYTHON_SITE lib/python3/dist-packages)
    else()
      set(STROV_PYTHON_SITE lib/python${python_version}/dist-packages)
    endif()")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/strov/ DESTINATION \${STROV_PYTHON_SITE}/strov
    FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION \${STROV_PYTHON_SITE}/strov)
endfunction()
