/*
 * Fills a table of function pointers from a loaded library, with one function for each format
 * version. Each of them first proves the version through an export that marks it and only then
 * looks up the rest by name, so a library of the wrong version is rejected before its functions
 * are given a signature. The chains stop at the first failure, which leaves error describing that
 * one and the table partly filled; a table may be used only after a true result.
 */
#include "tools/strov/library_api.h"

namespace strovtool {

namespace {

// Function is deduced from the field passed in, so the cast takes its signature from the struct.
// The compiler cannot compare the name with the field: a wrong pairing would build and fail only
// when called. On failure the field is set to null.
template <typename Function>
bool resolve(const LoadedLibrary &library, const char *name, Function &function, std::string &error)
{
    void *address = findExport(library, name, error);
    // dlsym gives object pointers; POSIX guarantees this conversion works.
    function = reinterpret_cast<Function>(address);
    return address != nullptr;
}

/* The three libraries share most names but not their arguments: calling one
   version's export through another's signature would corrupt the call, so
   each library is recognised by an export only its version has. */
bool hasIdentity(const LoadedLibrary &library, int version, const char *name, std::string &error)
{
    if (findExport(library, name, error))
        return true;
    // This replaces the message from findExport, which would name a missing export without saying
    // that the version is wrong.
    error = library.path + " is not a version-" + std::to_string(version) + " Strov library (it does not export " +
            name + ")";
    return false;
}

}  // namespace

// The export that identifies version 3 is also one the table needs, so it is looked up twice, the
// second time to store it.
bool resolveVersion3(const LoadedLibrary &library, Version3Api &api, std::string &error)
{
    return hasIdentity(library, 3, "rollback", error) &&
           resolve(library, "startDataset", api.startDataset, error) &&
           resolve(library, "addBoolColumn", api.addBoolColumn, error) &&
           resolve(library, "addIntColumn", api.addIntColumn, error) &&
           resolve(library, "addDoubleColumn", api.addDoubleColumn, error) &&
           resolve(library, "addStrColumn", api.addStrColumn, error) &&
           resolve(library, "addStr4Column", api.addStr4Column, error) &&
           resolve(library, "addRowLabels", api.addRowLabels, error) &&
           resolve(library, "endDataset", api.endDataset, error) &&
           resolve(library, "rollback", api.rollback, error);
}

// The identifying export is only tested for here and has no field in Version2Api.
bool resolveVersion2(const LoadedLibrary &library, Version2Api &api, std::string &error)
{
    return hasIdentity(library, 2, "updateFloatColumn", error) &&
           resolve(library, "startDataset", api.startDataset, error) &&
           resolve(library, "addBoolColumn", api.addBoolColumn, error) &&
           resolve(library, "addIntColumn", api.addIntColumn, error) &&
           resolve(library, "addDoubleColumn", api.addDoubleColumn, error) &&
           resolve(library, "addStrColumn", api.addStrColumn, error) &&
           resolve(library, "addStr4Column", api.addStr4Column, error) &&
           resolve(library, "addRowLabels", api.addRowLabels, error) &&
           resolve(library, "endDataset", api.endDataset, error);
}

bool resolveVersion1(const LoadedLibrary &library, Version1Api &api, std::string &error)
{
    return hasIdentity(library, 1, "addPackedBoolColumn", error) &&
           resolve(library, "startDataset", api.startDataset, error) &&
           resolve(library, "addBoolColumn", api.addBoolColumn, error) &&
           resolve(library, "addIntColumn", api.addIntColumn, error) &&
           resolve(library, "addDoubleColumn", api.addDoubleColumn, error) &&
           resolve(library, "addStrColumn", api.addStrColumn, error) &&
           resolve(library, "addStr4Column", api.addStr4Column, error) &&
           resolve(library, "addRowLabels", api.addRowLabels, error) &&
           resolve(library, "endDataset", api.endDataset, error);
}

}  // namespace strovtool
