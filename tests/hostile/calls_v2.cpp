/* The hostile-file tests' calls through libstrov2. */
#include <sqlite3.h>
#include <stdint.h>

#include <string>

#include "common/rules/md5.h"
#include "common/writing/values.h"
#include "hostkit/strov2_exports.h"
#include "strov2/strov2.h"
#include "tests/hostile/calls.h"

// The handle as the library lays it out, in a namespace of its own: the
// version-3 calls of this binary see their library's handle under the same
// name.
namespace v2handle {
#include "strov2/dataset.h"
}

namespace hostiletest {

namespace {

const hostkit::Strov2Exports &api()
{
    static const hostkit::Strov2Exports table = [] {
        hostkit::Strov2Exports t;
        std::vector<std::string> missing;
        hostkit::resolveStrov2(loadedLibrary(STROV2_LIBRARY), t, missing);
        return t;
    }();
    return table;
}

v2handle::Dataset *handle(void *dataset)
{
    return static_cast<v2handle::Dataset *>(dataset);
}

int32_t rowCount(void *dataset)
{
    return handle(dataset)->rowCount;
}

sqlite3 *connection(void *dataset)
{
    return handle(dataset)->db;
}

// Each call sets the same dataset entry anew.
int32_t addBigEntry(void *dataset, int, size_t bytes)
{
    return api().setMetaData(hostkit::datasetOf(dataset), 1, "big", std::string(bytes, 'b').c_str());
}

int32_t updateFloatColumn(void *dataset, int32_t column, const float *values)
{
    return api().updateFloatColumn(hostkit::datasetOf(dataset), column, values);
}

} // namespace

const VersionCalls &callsV2()
{
    static const VersionCalls c = {
        2,       loadedWriter(2, STROV2_LIBRARY),         rowCount, connection,   addBigEntry,   updateFloatColumn,
        nullptr, "name IN ('ColNameMD5', 'RowLabelMD5')", "name",   "ColNameMD5", "RowLabelMD5", true};
    return c;
}

} // namespace hostiletest
