/* Version-2 datasets: every column kind with properties, a replaced float
   column, metadata lists, integer property values, labels, the MD5 exports,
   a reopen that chains the digests and one that replaces the labels. */
#include "hostkit/strov2_exports.h"

#include "host.h"
#include "host_data.h"

namespace strovhost {

void writeVersion2(void *lib, const std::string &dir)
{
    const hostkit::Strov2Exports v2 = loadExports(lib, hostkit::resolveStrov2);

    // Opened before the first call that is given logMessage, the callback through which the
    // library's errors reach v2.messages.
    openMessageLog(dir + "/v2.messages");
    const Values v = makeValues(v2.missingValueInt(), v2.missingValueFloat(), v2.missingValueDouble());
    unsigned char bits[2] = {0xff, 0xff};
    unsigned char str4[3] = {0, 0, 0};
    // All bits start set. Clearing rows 0, 4 and 8 and then setting 8 again leaves only 0 and 4
    // clear, so both bit exports leave a mark in the stored flags. The Str4 codes run 3, 2, 1, 0
    // and start over.
    for (int32_t i = 0; i < rowCount; ++i) {
        if (i % 4 == 0) v2.clearBit(bits, i);
        v2.setStr4Value(str4, i, 3 - i % 4);
    }
    v2.setBit(bits, 8);

    const std::string path = dir + "/v2.strov";
    Dataset *ds = v2.startDataset(path.c_str(), "beta v2", rowCount, logMessage);
    need(ds != nullptr, "v2 startDataset");
    const char *properties[] = {"unit", "it's", "rank"};
    need(v2.addColumnProperties(ds, properties, 3) == 1, "v2 addColumnProperties");
    const char *some[] = {"kg", "yes", nullptr};
    const char *other[] = {nullptr, "n'o", "\xc3\xa9"};
    need(v2.addBoolColumn(ds, "flags", bits, 0, some) == 1, "v2 addBoolColumn");
    need(v2.addIntColumn(ds, "count", v.ints, 7, nullptr) == 1, "v2 addIntColumn");
    need(v2.addDoubleColumn(ds, "weight it's", v.doubles, -2, other) == 1, "v2 addDoubleColumn");
    need(v2.addFloatColumn(ds, "ratio", v.floats, 0, some) == 1, "v2 addFloatColumn");
    need(v2.addStrColumn(ds, "colour", v.codes, stringTable, 3, 4, other) == 1, "v2 addStrColumn");
    need(v2.addStr4Column(ds, "grade", str4, fourStrings, 4, 1, nullptr) == 1, "v2 addStr4Column");
    need(v2.addStr4Column(ds, "too many", str4, fiveStrings, 5, 0, some) == 0, "v2 addStr4Column with five strings");
    // Columns are numbered from 1 in the order they were added, which makes 4 "ratio". Number 99
    // matches no column and the call still returns 1, so the result alone does not show that data
    // changed.
    need(v2.updateFloatColumn(ds, 4, v.otherFloats) == 1, "v2 updateFloatColumn");
    need(v2.updateFloatColumn(ds, 99, v.otherFloats) == 1, "v2 updateFloatColumn of no column");

    const char *names[] = {"origin", "o'wner"};
    const char *values[] = {"lab \xe2\x82\xac", ""};
    need(v2.setDatasetMetaData(ds, names, values, 2) == 1, "v2 setDatasetMetaData");
    need(v2.setColumnPropertyMetaData(ds, names, values, 2) == 1, "v2 setColumnPropertyMetaData");
    // The && keeps the two calls in order, and both must return 1: using a name again is not an
    // error.
    need(v2.setMetaData(ds, 1, "stage", "first") == 1 && v2.setMetaData(ds, 1, "stage", "second") == 1,
         "v2 setMetaData");
    need(v2.updateMetaData(ds, 1, "stage", "both") == 1, "v2 updateMetaData");
    // One rank for each of the six columns stored so far, the refused one not counted. Four
    // progress calls are expected, as many as there are ranks other than -1. The counter is
    // shared, so it is zeroed first.
    const int32_t ranks[] = {3, -1, 1, -1, 2, 5};
    progressCalls = 0;
    need(v2.setColumnPropertyIntValues(ds, "rank", ranks, progressCounter) == 1 && progressCalls == 4,
         "v2 setColumnPropertyIntValues");

    // The library's own MD5 over a text, stored so that the files compare it.
    MD5Context context;
    v2.MD5Init(&context);
    // The six column names joined in order. sizeof counts the closing NUL, so one is taken off and
    // 37 bytes are hashed.
    const char text[] = "flagscountweight it'sratiocolourgrade";
    v2.MD5Update(&context, reinterpret_cast<const unsigned char *>(text), sizeof text - 1);
    unsigned char digest[16];
    v2.MD5Final(digest, &context);
    char hex[33];
    // Each pass writes two digits and a NUL that the next pass overwrites. The last one starts at
    // 30 and puts its NUL at index 32, the end of hex.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    need(v2.setMetaData(ds, 1, "names digest", hex) == 1, "v2 setMetaData of a digest");

    need(v2.addRowLabels(ds, "Sample", v.labels) == 1, "v2 addRowLabels");
    need(v2.addRowLabels(ds, "Again", v.labels) == 0, "v2 second addRowLabels");
    v2.endDataset(ds, 1, 0);

    ds = v2.reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v2 reopenDataset");
    need(v2.addIntColumn(ds, "later", v.ints, 0, some) == 1, "v2 addIntColumn after reopen");
    const char *batch[] = {"batch"};
    const char *batchValue[] = {"b7"};
    need(v2.addColumnProperties(ds, batch, 1) == 1, "v2 addColumnProperties after reopen");
    // The file already has three properties, but batchValue holds a single entry, for the one name
    // added on this reopened handle. Reading a value for the older names as well would run past
    // the array.
    need(v2.addDoubleColumn(ds, "after", v.doubles, 0, batchValue) == 1, "v2 addDoubleColumn after reopen");
    v2.endDataset(ds, 0, 0);

    ds = v2.reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v2 second reopenDataset");
    need(v2.updateRowLabels(ds, nullptr, v.otherLabels) == 1, "v2 updateRowLabels");
    v2.endDataset(ds, 1, 1);

    // Larger pages for 10^5 rows, labels in one statement, and a column past
    // 32 MiB.
    const ManyValues paged = makeManyValues(pagedRows, true);
    const std::string pagedPath = dir + "/v2-paged.strov";
    ds = v2.startDataset(pagedPath.c_str(), "paged", pagedRows, logMessage);
    need(ds != nullptr, "v2 startDataset of 10^5 rows");
    need(v2.addIntColumn(ds, "n", paged.ints.data(), 0, nullptr) == 1, "v2 addIntColumn of 10^5 rows");
    need(v2.addRowLabels(ds, "Row", paged.labels.data()) == 1, "v2 addRowLabels of 10^5 rows");
    v2.endDataset(ds, 1, 1);
    const ManyValues large = makeManyValues(largeRows, false);
    const std::string largePath = dir + "/v2-large.strov";
    ds = v2.startDataset(largePath.c_str(), "large", largeRows, logMessage);
    need(ds != nullptr, "v2 startDataset of a large column");
    // At four bytes a value, it takes more than 8,388,608 rows to pass 32 MiB.
    need(v2.addIntColumn(ds, "big", large.ints.data(), 0, nullptr) == 1, "v2 addIntColumn past 32 MiB");
    v2.endDataset(ds, 1, 0);
}

} // namespace strovhost
