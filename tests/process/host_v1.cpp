/* Version-1 datasets: every column kind with properties, metadata, labels,
   and the failures the library prints. */
#include "hostkit/strov1_exports.h"

#include "host.h"
#include "host_data.h"

namespace strovhost {

void writeVersion1(void *lib, const std::string &dir)
{
    const hostkit::Strov1Exports v1 = loadExports(lib, hostkit::resolveStrov1);

    // No float column is added below, so -1.0f only fills the float argument of makeValues; the
    // other two missing values are the library's own.
    const Values v = makeValues(v1.missingValueInt(), -1.0f, v1.missingValueDouble());
    unsigned char bytes[rowCount];
    unsigned char str4[3] = {0, 0, 0};
    // Even rows get 1 and odd rows their own number, so bytes such as 3 and 5 reach the boolean
    // column too. Row 6 gets the Str4 code (6 + 1) % 4 = 3, which is read back after the loop.
    for (int32_t i = 0; i < rowCount; ++i) {
        bytes[i] = static_cast<unsigned char>(i % 2 == 0 ? 1 : i);
        v1.setStr4Value(str4, i, (i + 1) % 4);
    }
    need(v1.getStr4Value(str4, 6) == 3, "v1 getStr4Value");
    const uint32_t words[] = {0x000005a5u, 0x80000001u};

    const std::string path = dir + "/v1.strov";
    Dataset *ds = v1.startDataset(path.c_str(), "gamma v1", rowCount);
    need(ds != nullptr, "v1 startDataset");
    const char *properties[] = {"unit", "o'clock"};
    // Both names are set before the first column that carries values for them, and the arrays
    // below hold one value per name in the same order. The later call repeats "unit" and fails
    // with a duplicate column name.
    need(v1.setColumnMetaNames(ds, properties, 2) == 1, "v1 setColumnMetaNames");
    const char *names[] = {"origin", "origin"};
    const char *values[] = {"lab", "\xe2\x82\xac"};
    need(v1.setDatasetMetaData(ds, names, values, 2) == 1, "v1 setDatasetMetaData");
    const char *some[] = {"kg", "noon"};
    const char *other[] = {"", "it's"};
    need(v1.addBoolColumn(ds, "flags", bytes, some) == 1, "v1 addBoolColumn");
    need(v1.addPackedBoolColumn(ds, "packed", words, 2, nullptr) == 1, "v1 addPackedBoolColumn");
    need(v1.addIntColumn(ds, "count", v.ints, other) == 1, "v1 addIntColumn");
    need(v1.addDoubleColumn(ds, "weight it's", v.doubles, some) == 1, "v1 addDoubleColumn");
    need(v1.addStrColumn(ds, "colour", v.codes, stringTable, 3, 4, other) == 1, "v1 addStrColumn");
    need(v1.addStr4Column(ds, "grade", str4, fourStrings, 4, 2, nullptr) == 1, "v1 addStr4Column");
    // A Str4 code has two bits and can pick one of four strings at most, so a list of five is
    // refused and the file ends with six columns.
    need(v1.addStr4Column(ds, "too many", str4, fiveStrings, 5, 0, some) == 0, "v1 addStr4Column with five strings");
    need(v1.setColumnMetaNames(ds, properties, 1) == 0, "v1 setColumnMetaNames of an existing column");
    need(v1.addRowLabels(ds, "Sample", v.labels) == 1, "v1 addRowLabels");
    need(v1.addRowLabels(ds, "Again", v.labels) == 0, "v1 second addRowLabels");
    v1.endDataset(ds);

    // The larger pages of 10^5 rows.
    const ManyValues paged = makeManyValues(pagedRows, true);
    const std::string pagedPath = dir + "/v1-paged.strov";
    ds = v1.startDataset(pagedPath.c_str(), "paged", pagedRows);
    need(ds != nullptr, "v1 startDataset of 10^5 rows");
    need(v1.addIntColumn(ds, "n", paged.ints.data(), nullptr) == 1, "v1 addIntColumn of 10^5 rows");
    need(v1.addRowLabels(ds, "Row", paged.labels.data()) == 1, "v1 addRowLabels of 10^5 rows");
    v1.endDataset(ds);
}

} // namespace strovhost
