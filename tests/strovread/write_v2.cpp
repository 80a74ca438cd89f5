/* Version 2's own calls in the reader's test files, through libstrov2. */
#include "hostkit/strov2_exports.h"
#include "version_files.h"
#include "writer_support.h"
#include "writers.h"

namespace readertest {

namespace {

using Api = hostkit::Strov2Exports;

// The static is initialised on the first call, so the library is loaded and its exports are
// resolved once; if loadExports throws, nothing is kept and the next call tries again.
const Api &api()
{
    static const Api loaded = loadExports(STROV2_LIBRARY, hostkit::resolveStrov2);
    return loaded;
}

/* Column k: its kind and format; in the complete file its "origin"
   property, "p<k>", but for column 2, which gets none. */
int32_t addColumn(void *dataset, int k, const std::string &name, bool complete)
{
    const Api &a = api();
    const Data &d = data();
    Dataset *ds = hostkit::datasetOf(dataset);
    std::vector<unsigned char> bits = packBits(d.flags), codes4 = packStr4(d.str4);
    std::vector<const char *> strings = pointers(d.strings), strings4 = pointers(d.str4Strings);
    const std::string value = "p" + std::to_string(k);
    const char *values[] = {value.c_str()};
    const char *const *properties = complete && k != 2 ? values : nullptr;
    switch (k % 6) {
        case 0:
            return a.addBoolColumn(ds, name.c_str(), bits.data(), 0, properties);
        case 1:
            return a.addIntColumn(ds, name.c_str(), d.ints.data(), 7, properties);
        case 2:
            return a.addFloatColumn(ds, name.c_str(), d.floats.data(), 0, properties);
        case 3:
            return a.addDoubleColumn(ds, name.c_str(), d.doubles.data(), -2, properties);
        case 4:
            return a.addStrColumn(ds, name.c_str(), d.codes.data(), strings.data(), 3, 0, properties);
        default:
            return a.addStr4Column(ds, name.c_str(), codes4.data(), strings4.data(), 4, 1, properties);
    }
}

void addOrigin(void *dataset)
{
    const char *names[] = {"origin"};
    need(api().addColumnProperties(hostkit::datasetOf(dataset), names, 1) == 1, "v2 addColumnProperties");
}

/* A second property, "rank", set for every column at once. */
void addRank(void *dataset)
{
    const Api &a = api();
    Dataset *ds = hostkit::datasetOf(dataset);
    const char *rank[] = {"rank"};
    need(a.addColumnProperties(ds, rank, 1) == 1, "v2 second property");
    std::vector<int32_t> ranks = {5, -1, 7, 8, 9, 10};
    need(a.setColumnPropertyIntValues(ds, "rank", ranks.data(), nullptr) == 1, "v2 rank values");
}

void nothing(void *) {}

} // namespace

const VersionFile &v2File()
{
    static const VersionFile file = {2,       STROV2_LIBRARY, "reader v2", 6,      addColumn,
                                     v2Names, addOrigin,      addRank,     nothing};
    return file;
}

} // namespace readertest
