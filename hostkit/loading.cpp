/*
 * Wraps the platform's dynamic loader in three functions with the same signatures on Windows and
 * elsewhere. The handle loadLibrary returns is opaque to callers and goes back into findExport,
 * while moduleBase needs only an address.
 */
#include "hostkit/loading.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostkit {

#ifdef _WIN32

void *loadLibrary(const std::string &path, bool, std::string &error)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(module);
}

void *findExport(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

const void *moduleBase(const void *address)
{
    // A module's handle is the address it is loaded at.
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT takes no reference on the module, so the handle needs no FreeLibrary.
    if (address == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return reinterpret_cast<const void *>(module);
}

#else

void *loadLibrary(const std::string &path, bool global, std::string &error)
{
    // RTLD_NOW binds every undefined function at load, so an unresolved one fails here and not at
    // its first call.
    void *library = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (library == nullptr) error = dlerror();
    return library;
}

void *findExport(void *library, const char *name)
{
    return dlsym(library, name);
}

const void *moduleBase(const void *address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

#endif

} // namespace hostkit
