#include "bench/libraries.h"

#include <dlfcn.h>

namespace {

/* Resolves one export into a typed pointer; collects the names it misses. */
struct Resolver {
    void *handle;
    std::string missing;
    template <typename F> void operator()(F &slot, const char *name)
    {
        void *symbol = dlsym(handle, name);
        if (symbol == nullptr)
            missing += missing.empty() ? name : std::string(", ") + name;
        slot = reinterpret_cast<F>(symbol);
    }
};

void *openLibrary(const std::string &path, std::string &why)
{
    if (path.empty()) {
        why = "not built in this tree";
        return nullptr;
    }
    /* RTLD_LOCAL: the three libraries export the same names. */
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        why = dlerror();
    return handle;
}

std::string finish(Resolver &resolve)
{
    if (resolve.missing.empty())
        return std::string();
    return "missing exports: " + resolve.missing;
}

} // namespace

std::string loadVersion3(const std::string &path, Version3 &v)
{
    std::string why;
    v.handle = openLibrary(path, why);
    if (v.handle == nullptr)
        return why;
    Resolver r{v.handle, std::string()};
    r(v.registerLocklessVfs, "registerLocklessVfs");
    r(v.startDataset, "startDataset");
    r(v.endDataset, "endDataset");
    r(v.addBoolColumn, "addBoolColumn");
    r(v.addIntColumn, "addIntColumn");
    r(v.addDoubleColumn, "addDoubleColumn");
    r(v.addFloatColumn, "addFloatColumn");
    r(v.addStrColumn, "addStrColumn");
    r(v.addStr4Column, "addStr4Column");
    r(v.addMetaData, "addMetaData");
    r(v.addRowLabels, "addRowLabels");
    return finish(r);
}

std::string loadVersion2(const std::string &path, Version2 &v)
{
    std::string why;
    v.handle = openLibrary(path, why);
    if (v.handle == nullptr)
        return why;
    Resolver r{v.handle, std::string()};
    r(v.startDataset, "startDataset");
    r(v.endDataset, "endDataset");
    r(v.addBoolColumn, "addBoolColumn");
    r(v.addIntColumn, "addIntColumn");
    r(v.addDoubleColumn, "addDoubleColumn");
    r(v.addFloatColumn, "addFloatColumn");
    r(v.addStrColumn, "addStrColumn");
    r(v.addStr4Column, "addStr4Column");
    r(v.setDatasetMetaData, "setDatasetMetaData");
    r(v.addRowLabels, "addRowLabels");
    return finish(r);
}

std::string loadVersion1(const std::string &path, Version1 &v)
{
    std::string why;
    v.handle = openLibrary(path, why);
    if (v.handle == nullptr)
        return why;
    Resolver r{v.handle, std::string()};
    r(v.startDataset, "startDataset");
    r(v.endDataset, "endDataset");
    r(v.setDatasetMetaData, "setDatasetMetaData");
    r(v.addBoolColumn, "addBoolColumn");
    r(v.addIntColumn, "addIntColumn");
    r(v.addDoubleColumn, "addDoubleColumn");
    r(v.addStrColumn, "addStrColumn");
    r(v.addStr4Column, "addStr4Column");
    r(v.addRowLabels, "addRowLabels");
    return finish(r);
}
