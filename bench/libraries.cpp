/*
 * Opens one version's shared library and resolves its exports into a writer.
 */
#include "bench/libraries.h"

#include <dlfcn.h>

#include <vector>

std::string loadVersion(int version, const std::string &path, std::unique_ptr<hostkit::Writer> &out)
{
    // The path is empty when the build defined no library macro and no option gave one.
    if (path.empty()) return "not built in this tree";
    /* RTLD_LOCAL: the three libraries export the same names. */
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return dlerror();
    std::vector<std::string> missing;
    out = hostkit::loadWriter(version, handle, missing);
    if (!out) return "missing exports: " + hostkit::joinNames(missing);
    return std::string();
}
