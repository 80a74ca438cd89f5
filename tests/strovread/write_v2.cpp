/* Version-2 files through libstrov2. */
#include "hostkit/strov2_exports.h"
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

// k chooses both the name and the kind, so v2Names() must have as many entries as the modulus
// below and in the same order: k = 8 gives 8 % 6 = 2, a float column named "ratio 8".
void addColumn(Dataset *ds, int k, const char *const *properties)
{
    const Api &a = api();
    const Data &d = data();
    std::vector<unsigned char> bits = packBits(d.flags), codes4 = packStr4(d.str4);
    std::vector<const char *> strings = pointers(d.strings), strings4 = pointers(d.str4Strings);
    const std::string name = planColumnName(v2Names(), k);
    // Starting at 0 means that a k matching no case, such as -1, ends in the throw below instead
    // of passing silently.
    int32_t ok = 0;
    switch (k % 6) {
        case 0:
            ok = a.addBoolColumn(ds, name.c_str(), bits.data(), 0, properties);
            break;
        case 1:
            ok = a.addIntColumn(ds, name.c_str(), d.ints.data(), 7, properties);
            break;
        case 2:
            ok = a.addFloatColumn(ds, name.c_str(), d.floats.data(), 0, properties);
            break;
        case 3:
            ok = a.addDoubleColumn(ds, name.c_str(), d.doubles.data(), -2, properties);
            break;
        case 4:
            ok = a.addStrColumn(ds, name.c_str(), d.codes.data(), strings.data(), 3, 0, properties);
            break;
        case 5:
            ok = a.addStr4Column(ds, name.c_str(), codes4.data(), strings4.data(), 4, 1, properties);
            break;
    }
    need(ok == 1, "v2 column " + name);
}

void addLabels(Dataset *ds)
{
    std::vector<const char *> labels = pointers(data().labels);
    need(api().addRowLabels(ds, "key", labels.data()) == 1, "v2 addRowLabels");
}

} // namespace

void writeV2(const std::string &path)
{
    const Api &a = api();
    writerMessages.clear();
    Dataset *ds = a.startDataset(path.c_str(), "reader v2", rows, failOnMessage);
    need(ds != nullptr, "v2 startDataset");
    const char *names[] = {"origin"};
    // Declared before the first column, because each addColumn call below hands over an array with
    // one value for this one property.
    need(a.addColumnProperties(ds, names, 1) == 1, "v2 addColumnProperties");
    for (int k = 0; k < 6; ++k) {
        std::string value = "p" + std::to_string(k);
        const char *properties[] = {value.c_str()};
        // Column 2 passes no property array at all, so the file also covers a column without an
        // "origin" value.
        addColumn(ds, k, k == 2 ? nullptr : properties);
    }
    const char *rank[] = {"rank"};
    need(a.addColumnProperties(ds, rank, 1) == 1, "v2 second property");
    // The call below takes no length; the vector holds one value for each of the six columns
    // already added.
    std::vector<int32_t> ranks = {5, -1, 7, 8, 9, 10};
    need(a.setColumnPropertyIntValues(ds, "rank", ranks.data(), nullptr) == 1, "v2 rank values");
    addLabels(ds);
    const char *metaNames[] = {"source"}, *metaValues[] = {"reader test"};
    need(a.setDatasetMetaData(ds, metaNames, metaValues, 1) == 1, "v2 setDatasetMetaData");
    a.endDataset(ds, 1, 0);
}

void writeV2Plan(const std::string &path, const std::vector<int> &plan, bool withLabels)
{
    const Api &a = api();
    writerMessages.clear();
    // Counts across runs, so numbering carries on after a reopen: plan {2, 0, 3} writes columns 0
    // and 1, then none, then 2 to 4.
    int next = 0;
    for (size_t run = 0; run < plan.size(); ++run) {
        Dataset *ds = run == 0 ? a.startDataset(path.c_str(), "runs", rows, failOnMessage)
                               : a.reopenDataset(path.c_str(), failOnMessage);
        need(ds != nullptr, run == 0 ? "v2 startDataset" : "v2 reopenDataset");
        for (int k = 0; k < plan[run]; ++k) addColumn(ds, next++, nullptr);
        if (run == 0 && withLabels) addLabels(ds);
        a.endDataset(ds, run == 0 ? 1 : 0, 0);
    }
}

// With runs = 4 and emptyRuns = {2} the plan is {1, 0, 1, 1}, so run 3 writes column 1. A count of
// zero or less gives an empty plan, and then no file is created.
void writeV2Runs(const std::string &path, int runs, const std::vector<int> &emptyRuns)
{
    writeV2Plan(path, runsPlan(runs, emptyRuns));
}

} // namespace readertest
