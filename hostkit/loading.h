#ifndef STROV_HOSTKIT_LOADING_H
#define STROV_HOSTKIT_LOADING_H

/* Loading a library at run time as a host does: dlopen and dlsym on Linux,
   LoadLibrary and GetProcAddress on Windows. */

#include <string>

namespace hostkit {

/* The loaded library, or null with the loader's reason in error. global asks
   for RTLD_GLOBAL; Windows has no such mode (every DLL binds its own
   imports) and ignores it. */
void *loadLibrary(const std::string &path, bool global, std::string &error);

/* The export of that name, or null. */
void *findExport(void *library, const char *name);

/* The address the module (library or program) holding address is loaded at,
   or null. */
const void *moduleBase(const void *address);

} // namespace hostkit

#endif
