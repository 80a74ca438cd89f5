#ifndef STROV_HOSTKIT_EXPORTS_H
#define STROV_HOSTKIT_EXPORTS_H

/* Resolving a library's exports into a table of typed pointers. Each
   version's table is declared in its own header (hostkit/strovN_exports.h)
   from a list of its export names, each slot typed from the library's public
   header; the three headers declare the same names with different arguments,
   so one translation unit includes at most one of them. */

#include <memory>
#include <string>
#include <vector>

#include "hostkit/loading.h"

// The handle of every version's header (each declares it the same way).
struct Dataset;

namespace hostkit {

/* Fills slot with the export of the loaded library (hostkit::loadLibrary),
   or null, adding the name to missing. */
template <typename Function>
void resolveExport(void *library, const char *name, Function &slot, std::vector<std::string> &missing)
{
    void *address = findExport(library, name);
    if (address == nullptr) missing.push_back(name);
    // dlsym gives object pointers; POSIX guarantees this conversion works, as
    // Windows does for GetProcAddress.
    slot = reinterpret_cast<Function>(address);
}

/* An Object made over the library's complete table (Object takes the table
   in its constructor); null when names are missing. */
template <class Object, class Table>
std::unique_ptr<Object> overExports(void *library, void (*resolve)(void *, Table &, std::vector<std::string> &),
                                    std::vector<std::string> &missing)
{
    Table table;
    resolve(library, table, missing);
    if (!missing.empty()) return nullptr;
    return std::make_unique<Object>(table);
}

/* The handle a writer is given back as void*. */
inline Dataset *datasetOf(void *dataset)
{
    return static_cast<Dataset *>(dataset);
}

} // namespace hostkit

// One slot of a table: the export's type as its public header declares it.
#define HOSTKIT_EXPORT_SLOT(name) decltype(&::name) name = nullptr;
#define HOSTKIT_RESOLVE_SLOT(name) ::hostkit::resolveExport(library, #name, table.name, missing);
#define HOSTKIT_NAME(name) #name,

// The resolver a version's header declares for its Table, and names(), the
// names of LIST in order; defined once in that version's translation unit.
// clang-format off
#define HOSTKIT_TABLE_FUNCTIONS(LIST, Table, resolve, names)                         \
    void resolve(void *library, Table &table, std::vector<std::string> &missing)     \
    {                                                                                \
        LIST(HOSTKIT_RESOLVE_SLOT)                                                   \
    }                                                                                \
    std::vector<std::string> names()                                                 \
    {                                                                                \
        return {LIST(HOSTKIT_NAME)};                                                 \
    }
// clang-format on

#endif
