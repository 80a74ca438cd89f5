/* The hostile-file tests' calls through libstrov3. */
#include <sqlite3.h>
#include <stdint.h>

#include <string>

#include "common/rules/md5.h"
#include "hostkit/strov3_exports.h"
#include "strov3/strov3.h"
#include "tests/hostile/calls.h"
#include "tests/support/fixtures.h"

// The handle as the library lays it out, in a namespace of its own: the
// version-2 calls of this binary see their library's handle under the same
// name.
namespace v3handle {
#include "strov3/dataset.h"
}

namespace hostiletest {

namespace {

const hostkit::Strov3Exports &api()
{
    static const hostkit::Strov3Exports table = [] {
        hostkit::Strov3Exports t;
        std::vector<std::string> missing;
        hostkit::resolveStrov3(loadedLibrary(STROV3_LIBRARY), t, missing);
        return t;
    }();
    return table;
}

v3handle::Dataset *handle(void *dataset)
{
    return static_cast<v3handle::Dataset *>(dataset);
}

int32_t rowCount(void *dataset)
{
    return handle(dataset)->rowCount;
}

sqlite3 *connection(void *dataset)
{
    return handle(dataset)->db;
}

// The library takes the aux block and frees it.
int32_t addBigEntry(void *dataset, int i, size_t bytes)
{
    void *aux = strovtest::mallocCopy(std::string(bytes, static_cast<char>('a' + i)));
    return api().setMetaData(hostkit::datasetOf(dataset), "STROV", "big", "v", aux, static_cast<int32_t>(bytes), 0);
}

int32_t addStr4WithoutTable(void *dataset, const char *name, const unsigned char *codes)
{
    return api().addStr4Column(hostkit::datasetOf(dataset), name, codes, nullptr, 0, 3);
}

} // namespace

const VersionCalls &callsV3()
{
    static const VersionCalls c = {3,
                                   loadedWriter(3, STROV3_LIBRARY),
                                   rowCount,
                                   connection,
                                   addBigEntry,
                                   nullptr,
                                   addStr4WithoutTable,
                                   "name = 'field_MD5'",
                                   "table_name",
                                   "col_data",
                                   "row_data",
                                   false};
    return c;
}

} // namespace hostiletest
