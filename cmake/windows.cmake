# The Windows builds (presets win64 and win32, cross-compiled with
# mingw-w64): SQLite as sqlite3.dll, built from its amalgamation, since
# Windows has no system SQLite. Every library of a process links this one
# DLL, as the Linux libraries share libsqlite3.so.0; none compiles SQLite in.
# The DLLs, their import libraries and the programs that load them go to one
# directory, bin/, where Windows looks for a program's DLLs first.
set(STROV_SQLITE_AMALGAMATION ${PROJECT_SOURCE_DIR}/build/win-deps/sqlite CACHE PATH
    "SQLite's amalgamation (sqlite3.c, sqlite3.h, sqlite3ext.h) for sqlite3.dll; scripts/fetch-sqlite fetches it there")
if(NOT EXISTS ${STROV_SQLITE_AMALGAMATION}/sqlite3.c OR NOT EXISTS ${STROV_SQLITE_AMALGAMATION}/sqlite3ext.h)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-sqlite ${STROV_SQLITE_AMALGAMATION} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no SQLite amalgamation in ${STROV_SQLITE_AMALGAMATION}: scripts/fetch-sqlite failed")
  endif()
endif()
file(STRINGS ${STROV_SQLITE_AMALGAMATION}/sqlite3.h version_line REGEX "^#define SQLITE_VERSION +\"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" STROV_SQLITE_VERSION "${version_line}")
message(STATUS "sqlite3.dll: SQLite ${STROV_SQLITE_VERSION} from ${STROV_SQLITE_AMALGAMATION}")

set(STROV_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${STROV_WINDOWS_BIN})

# SQLite's own code, built as its authors ship it (at -O2, as its makefiles
# do: a third faster to compile than -O3); secure delete as Debian's build
# has it, so that freed pages hold no old data on either system.
add_library(sqlite3 SHARED ${STROV_SQLITE_AMALGAMATION}/sqlite3.c)
target_compile_definitions(sqlite3 PRIVATE "SQLITE_API=__declspec(dllexport)" SQLITE_SECURE_DELETE)
target_compile_options(sqlite3 PRIVATE -w -O2)
target_include_directories(sqlite3 INTERFACE ${STROV_SQLITE_AMALGAMATION})
set_target_properties(sqlite3 PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
                      ARCHIVE_OUTPUT_DIRECTORY ${STROV_WINDOWS_BIN})
add_library(SQLite::SQLite3 ALIAS sqlite3)
include(GNUInstallDirs)
install(TARGETS sqlite3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
