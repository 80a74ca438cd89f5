# strov_library(NAME [RULES_ONLY] EXPORTS MAP SOURCES...) builds lib${NAME}.so
# with its own copy of the common support (the shared rules alone with
# RULES_ONLY: a reader carries no writer code), the exports of its version script only, and every internal
# call bound inside the library (-Bsymbolic), so that a host loading several
# libraries with RTLD_GLOBAL cannot redirect one library's calls into another.
# On Windows it builds ${NAME}.dll and its import library ${NAME}.lib, whose
# exports a module-definition file made from the same version script lists;
# a DLL's internal calls never go through its exports there.
function(strov_library name)
  cmake_parse_arguments(ARG "RULES_ONLY" "EXPORTS" "SOURCES" ${ARGN})
  set(common $<TARGET_OBJECTS:strov_rules>)
  if(NOT ARG_RULES_ONLY)
    list(APPEND common $<TARGET_OBJECTS:strov_writing>)
  endif()
  add_library(${name} SHARED ${ARG_SOURCES} ${common})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE SQLite::SQLite3)
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    add_custom_command(OUTPUT ${def}
      COMMAND ${CMAKE_COMMAND} -DMAP=${ARG_EXPORTS} -DDEF=${def} -DLIBRARY=${name}.dll
              -P ${PROJECT_SOURCE_DIR}/cmake/def_from_map.cmake
      DEPENDS ${ARG_EXPORTS} ${PROJECT_SOURCE_DIR}/cmake/def_from_map.cmake ${PROJECT_SOURCE_DIR}/cmake/exports_map.cmake
      VERBATIM)
    target_sources(${name} PRIVATE ${def})
    set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
                          ARCHIVE_OUTPUT_DIRECTORY ${STROV_WINDOWS_BIN})
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${ARG_EXPORTS} -Wl,-Bsymbolic -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${ARG_EXPORTS})
  endif()
endfunction()
