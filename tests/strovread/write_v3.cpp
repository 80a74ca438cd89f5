/* Version-3 files through libstrov3. */
#include "hostkit/strov3_exports.h"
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

/* Column k of the complete file (0-based), through the library. */
void addColumn(Dataset *ds, int k)
{
    // The vectors built here own the packed bytes and pointer arrays that the library call reads,
    // so they have to live until the switch is done.
    const Api &a = api();
    const Data &d = data();
    std::vector<unsigned char> bits = packBits(d.flags), codes4 = packStr4(d.str4);
    std::vector<const char *> strings = pointers(d.strings), strings4 = pointers(d.str4Strings);
    const std::string name = planColumnName(v3Names(), k);
    int32_t ok = 0;
    // The modulus has to equal the number of names in v3Names(), or names and kinds drift apart: k
    // = 8 gives 8 % 7 = 1, an int column named "count 8".
    switch (k % 7) {
        case 0:
            ok = a.addBoolColumn(ds, name.c_str(), bits.data(), 0);
            break;
        case 1:
            ok = a.addIntColumn(ds, name.c_str(), d.ints.data(), 7);
            break;
        case 2:
            ok = a.addFloatColumn(ds, name.c_str(), d.floats.data(), 0);
            break;
        case 3:
            ok = a.addDoubleColumn(ds, name.c_str(), d.doubles.data(), -2);
            break;
        case 4:
            ok = a.addStrColumn(ds, name.c_str(), d.codes.data(), strings.data(), 3, 0);
            break;
        case 5:
            ok = a.addStr4Column(ds, name.c_str(), codes4.data(), strings4.data(), 4, 0);
            break;
        case 6:
            // Stores the same codes as case 5 but with a null string table and a count of 0, so a
            // reader meets codes that have no texts.
            ok = a.addStr4Column(ds, name.c_str(), codes4.data(), nullptr, 0, 3);
            break;
    }
    need(ok == 1, "v3 column " + name);
}

void addLabels(Dataset *ds)
{
    std::vector<const char *> labels = pointers(data().labels);
    need(api().addRowLabels(ds, "key", labels.data(), nullptr) == 1, "v3 addRowLabels");
}

} // namespace

void writeV3(const std::string &path)
{
    const Api &a = api();
    writerMessages.clear();
    // The escapes are the UTF-8 bytes of one accented letter. The space after them matters, as a
    // hex digit there would be read as part of the second escape.
    Dataset *ds = a.startDataset(path.c_str(), "reader \xc3\xa9 v3", rows, failOnMessage);
    need(ds != nullptr, "v3 startDataset");
    for (int k = 0; k < 7; ++k) addColumn(ds, k);
    addLabels(ds);
    need(a.addMetaData(ds, "source", "reader test") == 1, "v3 addMetaData");
    need(a.addAuxField(ds, "col_data", "unit") == 1, "v3 addAuxField col_data");
    // One value for each of the seven columns added above; the count passed below has to change
    // with them.
    std::vector<int32_t> units = {10, 11, 12, 13, 14, 15, 16};
    need(a.setAuxFieldIntValues(ds, "col_data", "unit", units.data(), 7, nullptr) == 1, "v3 unit values");
    need(a.addAuxField(ds, "row_data", "note's") == 1, "v3 addAuxField row_data");
    std::vector<const char *> notes = pointers(data().labels);
    // notes points to all nine labels, but the count of 2 hands over just "row0" and "row1".
    need(a.setAuxFieldStringValues(ds, "row_data", "note's", notes.data(), 2, nullptr) == 1, "v3 note values");
    a.endDataset(ds, 0);
}

void writeV3Plan(const std::string &path, const std::vector<int> &plan, bool withLabels)
{
    const Api &a = api();
    writerMessages.clear();
    int next = 0;
    // Run 0 creates the file and later runs reopen it, while next keeps the column number going.
    // Labels belong to run 0 even when plan[0] is 0.
    for (size_t run = 0; run < plan.size(); ++run) {
        Dataset *ds = run == 0 ? a.startDataset(path.c_str(), "runs", rows, failOnMessage)
                               : a.reopenDataset(path.c_str(), failOnMessage);
        need(ds != nullptr, run == 0 ? "v3 startDataset" : "v3 reopenDataset");
        for (int k = 0; k < plan[run]; ++k) addColumn(ds, next++);
        if (run == 0 && withLabels) addLabels(ds);
        a.endDataset(ds, 0);
    }
}

void writeV3Runs(const std::string &path, int runs, const std::vector<int> &emptyRuns)
{
    writeV3Plan(path, runsPlan(runs, emptyRuns));
}

} // namespace readertest
