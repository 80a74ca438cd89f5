# A Windows DLL needs nothing beside itself but sqlite3.dll: it imports only
# from the system (KERNEL32 and the C runtime, msvcrt or the ucrt api sets)
# and, unless it is SQLite, SQLite's functions from sqlite3.dll, so that every
# library of a process shares one SQLite (none compiles it in). libgcc,
# libstdc++ and winpthread are linked in. With OBJECTS (the objects of a
# writer library, separated by |), none of them calls what throws a C++
# exception: the check_imports.cmake rule, before the static link.
# cmake -DLIBRARY=FILE -DOBJDUMP=TOOL [-DNM=TOOL -DOBJECTS=A|B...] [-DSQLITE=1] -P check_dll_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${out}")
set(imported)
foreach(entry IN LISTS entries)
  string(SUBSTRING "${entry}" 10 -1 name)
  string(TOLOWER "${name}" name)
  list(APPEND imported ${name})
endforeach()
if(NOT imported)
  message(FATAL_ERROR "${OBJDUMP} listed no imports of ${LIBRARY}")
endif()
set(foreign)
foreach(name IN LISTS imported)
  if(NOT name MATCHES "^(kernel32\\.dll|msvcrt\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll)$"
     AND NOT (name STREQUAL "sqlite3.dll" AND NOT SQLITE))
    list(APPEND foreign ${name})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${LIBRARY} imports from ${foreign}: only the system and sqlite3.dll may be needed")
endif()
if(NOT SQLITE)
  # The functions SQLite's DLL gives it, as the listing names them under it.
  if(NOT out MATCHES "DLL Name: sqlite3\\.dll\n([^\n]*\n)*[^\n]*[ \t]sqlite3_prepare_v2\n")
    message(FATAL_ERROR "${LIBRARY} does not take SQLite (sqlite3_prepare_v2) from sqlite3.dll")
  endif()
endif()

if(OBJECTS)
  # The library's own objects, before the static libstdc++ joins them (its
  # personality routine brings __cxa_throw along for std::terminate's sake).
  string(REPLACE "|" ";" objects "${OBJECTS}")
  set(throwing)
  foreach(object IN LISTS objects)
    execute_process(COMMAND ${NM} --undefined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    # 32-bit symbols carry one more leading underscore.
    string(REGEX MATCHALL
           "U _?(__cxa_throw|__cxa_rethrow|__cxa_allocate_exception|_ZSt[0-9]+__throw_[A-Za-z0-9_]*|_Zn[wa][jmy](St11align_val_t)?)\n"
           found "${symbols}")
    list(APPEND throwing ${found})
  endforeach()
  if(throwing)
    message(FATAL_ERROR "${LIBRARY}'s objects call what throws: ${throwing}")
  endif()
endif()
