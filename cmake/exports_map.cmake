# strov_exports_map_names(MAP OUT_VAR): the names a version script exports
# (its global: section), in order. One reader of the maps, for the Windows
# module-definition files made from them and for the export checks.
function(strov_exports_map_names map out_var)
  file(READ ${map} text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  if(NOT text MATCHES "global:(.*)local:")
    message(FATAL_ERROR "${map} has no global: and local: sections")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*;" entries "${CMAKE_MATCH_1}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "[ \t\n]*;$" "" entry "${entry}")
    list(APPEND names ${entry})
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()
