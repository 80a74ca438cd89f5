#ifndef STROV_TOOL_LIBRARY_LOADER_H
#define STROV_TOOL_LIBRARY_LOADER_H

/* Finding and loading a dataset library at run time, the way any host does:
   dlopen and dlsym, never a link-time dependency. */

#include <string>

namespace strovtool {

struct LoadedLibrary {
    void *handle = nullptr;
    std::string path;
};

/* The file name of the library that writes the given format version (1, 2
   or 3), e.g. "libstrov3_x64.so". */
std::string libraryFileName(int version);

/* Loads the library of the version. explicitFile (the --library option)
   wins, then the STROV_LIBRARY variable; otherwise the library is looked for
   beside the executable, in the install layout relative to it, in the build
   tree, in the install prefix's lib directory and last through the system's
   search path. On failure error says what was tried. */
bool loadLibrary(int version, const std::string &explicitFile, LoadedLibrary &library, std::string &error);

/* The address of an export, or null with error naming the missing export. */
void *findExport(const LoadedLibrary &library, const char *name, std::string &error);

/* The directory of the running executable ("" when it cannot be told). */
std::string executableDirectory();

} // namespace strovtool

#endif
