# Shared part of the Windows toolchain files (win64.cmake, win32.cmake): the
# mingw-w64 cross compilers of Debian's posix-thread flavour for the
# architecture STROV_MINGW_TRIPLET names, and everything they link besides
# the system's own DLLs linked statically (libgcc, libstdc++, winpthread), so
# that a DLL or program needs nothing beside itself but sqlite3.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${STROV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STROV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${STROV_MINGW_TRIPLET}-windres)
set(STROV_OBJDUMP ${STROV_MINGW_TRIPLET}-objdump)
set(STROV_NM ${STROV_MINGW_TRIPLET}-nm)

set(CMAKE_FIND_ROOT_PATH /usr/${STROV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
