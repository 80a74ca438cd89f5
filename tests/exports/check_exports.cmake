# A library's exports against its public header, the one list the host's
# manual promises: the functions the header declares (as the C compiler reads
# them), the names the version script exports, and the dynamic symbols the
# library defines (a DLL's export table, as objdump lists it, when OBJDUMP is
# given) must be the same three sets.
# cmake -DLIBRARY=FILE -DHEADER=FILE -DMAP=FILE -DC_COMPILER=CC -DWORK_DIR=DIR [-DOBJDUMP=TOOL] -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/exports_map.cmake)

# compare(WHAT ACTUAL_VAR): fails unless the list equals the header's.
function(compare what actual_var)
  set(actual ${${actual_var}})
  list(SORT actual)
  if(NOT actual STREQUAL declared)
    set(extra ${actual})
    list(REMOVE_ITEM extra ${declared})
    set(missing ${declared})
    list(REMOVE_ITEM missing ${actual})
    message(SEND_ERROR "${what} and the functions ${HEADER} declares differ\n"
                       "  not declared: ${extra}\n  declared but absent: ${missing}")
  endif()
endfunction()

# The header's own function declarations, from GCC's list of the prototypes
# of a translation unit ("/* FILE:LINE:NC */ extern TYPE NAME (ARGS);").
get_filename_component(stem ${HEADER} NAME_WE)
set(aux ${WORK_DIR}/${stem}_declarations.txt)
execute_process(COMMAND ${C_COMPILER} -x c -std=c99 -fsyntax-only -aux-info ${aux} ${HEADER}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${C_COMPILER} could not list the declarations of ${HEADER}:\n${err}")
endif()
file(STRINGS ${aux} lines)
set(declared)
foreach(line IN LISTS lines)
  if(line MATCHES "^/\\* ([^:]+):[0-9]+:[A-Z]+ \\*/ extern [^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) \\("
     AND CMAKE_MATCH_1 STREQUAL HEADER)
    list(APPEND declared ${CMAKE_MATCH_2})
  endif()
endforeach()
list(SORT declared)
if(NOT declared)
  message(FATAL_ERROR "no function declarations found in ${HEADER}")
endif()

# The version script's global names.
strov_exports_map_names(${MAP} mapped)

# The dynamic symbols the library defines: a DLL's are the names of its
# export table, whose listing ends at the first empty line.
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  set(tool ${OBJDUMP})
else()
  execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  set(tool nm)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${tool} failed on ${LIBRARY}")
endif()
set(defined)
if(OBJDUMP)
  # Each line of the table is "[ N] name"; the table ends at an empty line.
  if(NOT out MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)")
    message(FATAL_ERROR "${OBJDUMP} lists no export table for ${LIBRARY}")
  endif()
  string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" defined "${CMAKE_MATCH_1}")
else()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
      list(APPEND defined ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

compare("the version script ${MAP}" mapped)
compare("the dynamic symbols of ${LIBRARY}" defined)
