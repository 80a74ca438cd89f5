/* Version-1 datasets: every column kind with properties, metadata, labels,
   and the failures the library prints. */
#include "strov1/strov1.h"

#include "host.h"
#include "host_data.h"

namespace strovhost {

void writeVersion1(void *lib, const std::string &dir)
{
    STROV_IMPORT(lib, startDataset);
    STROV_IMPORT(lib, endDataset);
    STROV_IMPORT(lib, setDatasetMetaData);
    STROV_IMPORT(lib, setColumnMetaNames);
    STROV_IMPORT(lib, addBoolColumn);
    STROV_IMPORT(lib, addPackedBoolColumn);
    STROV_IMPORT(lib, addIntColumn);
    STROV_IMPORT(lib, addDoubleColumn);
    STROV_IMPORT(lib, addStrColumn);
    STROV_IMPORT(lib, addStr4Column);
    STROV_IMPORT(lib, addRowLabels);
    STROV_IMPORT(lib, missingValueInt);
    STROV_IMPORT(lib, missingValueDouble);
    STROV_IMPORT(lib, setStr4Value);
    STROV_IMPORT(lib, getStr4Value);

    const Values v = makeValues(missingValueInt(), -1.0f, missingValueDouble());
    unsigned char bytes[rowCount];
    unsigned char str4[3] = {0, 0, 0};
    for (int32_t i = 0; i < rowCount; ++i) {
        bytes[i] = static_cast<unsigned char>(i % 2 == 0 ? 1 : i);
        setStr4Value(str4, i, (i + 1) % 4);
    }
    need(getStr4Value(str4, 6) == 3, "v1 getStr4Value");
    const uint32_t words[] = {0x000005a5u, 0x80000001u};

    const std::string path = dir + "/v1.strov";
    Dataset *ds = startDataset(path.c_str(), "gamma v1", rowCount);
    need(ds != nullptr, "v1 startDataset");
    const char *properties[] = {"unit", "o'clock"};
    need(setColumnMetaNames(ds, properties, 2) == 1, "v1 setColumnMetaNames");
    const char *names[] = {"origin", "origin"};
    const char *values[] = {"lab", "\xe2\x82\xac"};
    need(setDatasetMetaData(ds, names, values, 2) == 1, "v1 setDatasetMetaData");
    const char *some[] = {"kg", "noon"};
    const char *other[] = {"", "it's"};
    need(addBoolColumn(ds, "flags", bytes, some) == 1, "v1 addBoolColumn");
    need(addPackedBoolColumn(ds, "packed", words, 2, nullptr) == 1, "v1 addPackedBoolColumn");
    need(addIntColumn(ds, "count", v.ints, other) == 1, "v1 addIntColumn");
    need(addDoubleColumn(ds, "weight it's", v.doubles, some) == 1, "v1 addDoubleColumn");
    need(addStrColumn(ds, "colour", v.codes, stringTable, 3, 4, other) == 1, "v1 addStrColumn");
    need(addStr4Column(ds, "grade", str4, fourStrings, 4, 2, nullptr) == 1, "v1 addStr4Column");
    need(addStr4Column(ds, "too many", str4, fiveStrings, 5, 0, some) == 0, "v1 addStr4Column with five strings");
    need(setColumnMetaNames(ds, properties, 1) == 0, "v1 setColumnMetaNames of an existing column");
    need(addRowLabels(ds, "Sample", v.labels) == 1, "v1 addRowLabels");
    need(addRowLabels(ds, "Again", v.labels) == 0, "v1 second addRowLabels");
    endDataset(ds);
}

} // namespace strovhost
