# strov_library(NAME SOURCES... ) builds lib${NAME}.so with its own copy of the
# common support, the exports of its version script only, and every internal
# call bound inside the library (-Bsymbolic), so that a host loading several
# libraries with RTLD_GLOBAL cannot redirect one library's calls into another.
function(strov_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES} $<TARGET_OBJECTS:strov_common>)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE SQLite::SQLite3)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ARG_EXPORTS} -Wl,-Bsymbolic -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${ARG_EXPORTS})
endfunction()
