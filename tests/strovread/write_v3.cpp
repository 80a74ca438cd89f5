/* Version 3's own calls in the reader's test files, through libstrov3. */
#include "hostkit/strov3_exports.h"
#include "version_files.h"
#include "writer_support.h"
#include "writers.h"

namespace readertest {

namespace {

using Api = hostkit::Strov3Exports;

// The unnamed namespace gives this function its own static table, apart from the function of the
// same name for version 2. The table is filled on the first call and reused by every writer below.
const Api &api()
{
    static const Api loaded = loadExports(STROV3_LIBRARY, hostkit::resolveStrov3);
    return loaded;
}

/* Column k: its kind and format. Version 3 has no column properties. */
int32_t addColumn(void *dataset, int k, const std::string &name, bool)
{
    const Api &a = api();
    const Data &d = data();
    Dataset *ds = hostkit::datasetOf(dataset);
    std::vector<unsigned char> bits = packBits(d.flags), codes4 = packStr4(d.str4);
    std::vector<const char *> strings = pointers(d.strings), strings4 = pointers(d.str4Strings);
    switch (k % 7) {
        case 0:
            return a.addBoolColumn(ds, name.c_str(), bits.data(), 0);
        case 1:
            return a.addIntColumn(ds, name.c_str(), d.ints.data(), 7);
        case 2:
            return a.addFloatColumn(ds, name.c_str(), d.floats.data(), 0);
        case 3:
            return a.addDoubleColumn(ds, name.c_str(), d.doubles.data(), -2);
        case 4:
            return a.addStrColumn(ds, name.c_str(), d.codes.data(), strings.data(), 3, 0);
        case 5:
            return a.addStr4Column(ds, name.c_str(), codes4.data(), strings4.data(), 4, 0);
        default:
            return a.addStr4Column(ds, name.c_str(), codes4.data(), nullptr, 0, 3);
    }
}

void nothing(void *) {}

/* Aux fields of both tables. */
void addAuxFields(void *dataset)
{
    const Api &a = api();
    Dataset *ds = hostkit::datasetOf(dataset);
    need(a.addAuxField(ds, "col_data", "unit") == 1, "v3 addAuxField col_data");
    std::vector<int32_t> units = {10, 11, 12, 13, 14, 15, 16};
    need(a.setAuxFieldIntValues(ds, "col_data", "unit", units.data(), 7, nullptr) == 1, "v3 unit values");
    need(a.addAuxField(ds, "row_data", "note's") == 1, "v3 addAuxField row_data");
    std::vector<const char *> notes = pointers(data().labels);
    need(a.setAuxFieldStringValues(ds, "row_data", "note's", notes.data(), 2, nullptr) == 1, "v3 note values");
}

} // namespace

const VersionFile &v3File()
{
    static const VersionFile file = {3,       STROV3_LIBRARY, "reader \xc3\xa9 v3", 7, addColumn, v3Names,
                                     nothing, nothing,        addAuxFields};
    return file;
}

} // namespace readertest
