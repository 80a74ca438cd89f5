/* Version-2 datasets: every column kind with properties, a replaced float
   column, metadata lists, integer property values, labels, the MD5 exports,
   a reopen that chains the digests and one that replaces the labels. */
#include "strov2/strov2.h"

#include "host.h"
#include "host_data.h"

namespace strovhost {

void writeVersion2(void *lib, const std::string &dir)
{
    STROV_IMPORT(lib, startDataset);
    STROV_IMPORT(lib, reopenDataset);
    STROV_IMPORT(lib, endDataset);
    STROV_IMPORT(lib, setMetaData);
    STROV_IMPORT(lib, updateMetaData);
    STROV_IMPORT(lib, addBoolColumn);
    STROV_IMPORT(lib, addIntColumn);
    STROV_IMPORT(lib, addDoubleColumn);
    STROV_IMPORT(lib, addFloatColumn);
    STROV_IMPORT(lib, addStrColumn);
    STROV_IMPORT(lib, addStr4Column);
    STROV_IMPORT(lib, updateFloatColumn);
    STROV_IMPORT(lib, setDatasetMetaData);
    STROV_IMPORT(lib, setColumnPropertyMetaData);
    STROV_IMPORT(lib, addColumnProperties);
    STROV_IMPORT(lib, setColumnPropertyIntValues);
    STROV_IMPORT(lib, addRowLabels);
    STROV_IMPORT(lib, updateRowLabels);
    STROV_IMPORT(lib, MD5Init);
    STROV_IMPORT(lib, MD5Update);
    STROV_IMPORT(lib, MD5Final);
    STROV_IMPORT(lib, missingValueInt);
    STROV_IMPORT(lib, missingValueFloat);
    STROV_IMPORT(lib, missingValueDouble);
    STROV_IMPORT(lib, setBit);
    STROV_IMPORT(lib, clearBit);
    STROV_IMPORT(lib, setStr4Value);

    openMessageLog(dir + "/v2.messages");
    const Values v = makeValues(missingValueInt(), missingValueFloat(), missingValueDouble());
    unsigned char bits[2] = {0xff, 0xff};
    unsigned char str4[3] = {0, 0, 0};
    for (int32_t i = 0; i < rowCount; ++i) {
        if (i % 4 == 0) clearBit(bits, i);
        setStr4Value(str4, i, 3 - i % 4);
    }
    setBit(bits, 8);

    const std::string path = dir + "/v2.strov";
    Dataset *ds = startDataset(path.c_str(), "beta v2", rowCount, logMessage);
    need(ds != nullptr, "v2 startDataset");
    const char *properties[] = {"unit", "it's", "rank"};
    need(addColumnProperties(ds, properties, 3) == 1, "v2 addColumnProperties");
    const char *some[] = {"kg", "yes", nullptr};
    const char *other[] = {nullptr, "n'o", "\xc3\xa9"};
    need(addBoolColumn(ds, "flags", bits, 0, some) == 1, "v2 addBoolColumn");
    need(addIntColumn(ds, "count", v.ints, 7, nullptr) == 1, "v2 addIntColumn");
    need(addDoubleColumn(ds, "weight it's", v.doubles, -2, other) == 1, "v2 addDoubleColumn");
    need(addFloatColumn(ds, "ratio", v.floats, 0, some) == 1, "v2 addFloatColumn");
    need(addStrColumn(ds, "colour", v.codes, stringTable, 3, 4, other) == 1, "v2 addStrColumn");
    need(addStr4Column(ds, "grade", str4, fourStrings, 4, 1, nullptr) == 1, "v2 addStr4Column");
    need(addStr4Column(ds, "too many", str4, fiveStrings, 5, 0, some) == 0, "v2 addStr4Column with five strings");
    need(updateFloatColumn(ds, 4, v.otherFloats) == 1, "v2 updateFloatColumn");
    need(updateFloatColumn(ds, 99, v.otherFloats) == 1, "v2 updateFloatColumn of no column");

    const char *names[] = {"origin", "o'wner"};
    const char *values[] = {"lab \xe2\x82\xac", ""};
    need(setDatasetMetaData(ds, names, values, 2) == 1, "v2 setDatasetMetaData");
    need(setColumnPropertyMetaData(ds, names, values, 2) == 1, "v2 setColumnPropertyMetaData");
    need(setMetaData(ds, 1, "stage", "first") == 1 && setMetaData(ds, 1, "stage", "second") == 1, "v2 setMetaData");
    need(updateMetaData(ds, 1, "stage", "both") == 1, "v2 updateMetaData");
    const int32_t ranks[] = {3, -1, 1, -1, 2, 5};
    progressCalls = 0;
    need(setColumnPropertyIntValues(ds, "rank", ranks, progressCounter) == 1 && progressCalls == 4,
         "v2 setColumnPropertyIntValues");

    // The library's own MD5 over a text, stored so that the files compare it.
    MD5Context context;
    MD5Init(&context);
    const char text[] = "flagscountweight it'sratiocolourgrade";
    MD5Update(&context, reinterpret_cast<const unsigned char *>(text), sizeof text - 1);
    unsigned char digest[16];
    MD5Final(digest, &context);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    need(setMetaData(ds, 1, "names digest", hex) == 1, "v2 setMetaData of a digest");

    need(addRowLabels(ds, "Sample", v.labels) == 1, "v2 addRowLabels");
    need(addRowLabels(ds, "Again", v.labels) == 0, "v2 second addRowLabels");
    endDataset(ds, 1, 0);

    ds = reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v2 reopenDataset");
    need(addIntColumn(ds, "later", v.ints, 0, some) == 1, "v2 addIntColumn after reopen");
    const char *batch[] = {"batch"};
    const char *batchValue[] = {"b7"};
    need(addColumnProperties(ds, batch, 1) == 1, "v2 addColumnProperties after reopen");
    need(addDoubleColumn(ds, "after", v.doubles, 0, batchValue) == 1, "v2 addDoubleColumn after reopen");
    endDataset(ds, 0, 0);

    ds = reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v2 second reopenDataset");
    need(updateRowLabels(ds, nullptr, v.otherLabels) == 1, "v2 updateRowLabels");
    endDataset(ds, 1, 1);
}

} // namespace strovhost
