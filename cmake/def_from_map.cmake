# Writes the module-definition file of a Windows DLL from the library's
# version script, so that the map stays the one list of its exports: the DLL
# exports exactly those names, undecorated (on 32-bit x86 too, where the
# linker matches each name to its cdecl symbol with the leading underscore).
# cmake -DMAP=FILE -DDEF=FILE -DLIBRARY=NAME.dll -P def_from_map.cmake
include(${CMAKE_CURRENT_LIST_DIR}/exports_map.cmake)
strov_exports_map_names(${MAP} names)
set(text "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(name IN LISTS names)
  string(APPEND text "  ${name}\n")
endforeach()
file(WRITE ${DEF} "${text}")
