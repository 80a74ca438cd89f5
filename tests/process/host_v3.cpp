/* Version-3 datasets: every column kind, labels, metadata with an aux blob,
   aux fields of both tables, a rolled-back reopen, a reopened run, a refused
   reopen of the file it leaves, a bare handle and a rolled-back start. */
#include "strov3/strov3.h"

#include "host.h"
#include "host_data.h"

namespace strovhost {

void writeVersion3(void *lib, const std::string &dir)
{
    STROV_IMPORT(lib, openStrov);
    STROV_IMPORT(lib, startDataset);
    STROV_IMPORT(lib, reopenDataset);
    STROV_IMPORT(lib, createMetaDataTable);
    STROV_IMPORT(lib, setMetaData);
    STROV_IMPORT(lib, endDataset);
    STROV_IMPORT(lib, rollback);
    STROV_IMPORT(lib, addBoolColumn);
    STROV_IMPORT(lib, addIntColumn);
    STROV_IMPORT(lib, addFloatColumn);
    STROV_IMPORT(lib, addDoubleColumn);
    STROV_IMPORT(lib, addStrColumn);
    STROV_IMPORT(lib, addStr4Column);
    STROV_IMPORT(lib, addMetaData);
    STROV_IMPORT(lib, addRowLabels);
    STROV_IMPORT(lib, addAuxField);
    STROV_IMPORT(lib, setAuxFieldIntValues);
    STROV_IMPORT(lib, setAuxFieldDoubleValues);
    STROV_IMPORT(lib, setAuxFieldStringValues);
    STROV_IMPORT(lib, missingValueInt);
    STROV_IMPORT(lib, missingValueFloat);
    STROV_IMPORT(lib, missingValueDouble);
    STROV_IMPORT(lib, setBit);
    STROV_IMPORT(lib, setStr4Value);

    openMessageLog(dir + "/v3.messages");
    const Values v = makeValues(missingValueInt(), missingValueFloat(), missingValueDouble());
    unsigned char bits[2] = {0xa0, 0xf0};  // bits past the last row are stored as given
    unsigned char str4[3] = {0, 0, 0xc0};
    for (int32_t i = 0; i < rowCount; ++i) {
        if (i % 3 != 1) setBit(bits, i);
        setStr4Value(str4, i, (i * 7) % 4);
    }

    const std::string path = dir + "/v3.strov";
    Dataset *ds = startDataset(path.c_str(), "alpha \xc3\xa9 v3", rowCount, logMessage);
    need(ds != nullptr, "v3 startDataset");
    need(addBoolColumn(ds, "flags", bits, 0) == 1, "v3 addBoolColumn");
    need(addIntColumn(ds, "count", v.ints, 7) == 1, "v3 addIntColumn");
    need(addFloatColumn(ds, "ratio", v.floats, 0) == 1, "v3 addFloatColumn");
    need(addDoubleColumn(ds, "weight it's", v.doubles, -2) == 1, "v3 addDoubleColumn");
    need(addStrColumn(ds, "colour", v.codes, stringTable, 3, 0) == 1, "v3 addStrColumn");
    need(addStrColumn(ds, "no strings", v.codes, nullptr, 0, 1) == 1, "v3 addStrColumn without strings");
    need(addStr4Column(ds, "grade", str4, fourStrings, 4, 0) == 1, "v3 addStr4Column");
    need(addStr4Column(ds, "bare grade", str4, nullptr, 0, 3) == 1, "v3 addStr4Column format 3");
    need(addStr4Column(ds, "too many", str4, fiveStrings, 5, 0) == 0, "v3 addStr4Column with five strings");
    need(addMetaData(ds, "source", "process test") == 1, "v3 addMetaData");
    need(addMetaData(ds, "source", "\xe2\x82\xac again") == 1, "v3 addMetaData twice");
    unsigned char *aux = static_cast<unsigned char *>(malloc(5));
    need(aux != nullptr, "malloc");
    std::memcpy(aux, "\x00\x01\x02\xff\x7f", 5);
    need(setMetaData(ds, "col_data", "units", "si", aux, 5, 1) == 1, "v3 setMetaData with aux");
    progressCalls = 0;
    need(addRowLabels(ds, "Sample", v.labels, progressCounter) == 1 && progressCalls == rowCount, "v3 addRowLabels");
    need(addAuxField(ds, "row_data", "score") == 1, "v3 addAuxField row_data");
    need(setAuxFieldIntValues(ds, "row_data", "score", v.ints, rowCount, nullptr) == 1, "v3 setAuxFieldIntValues");
    need(addAuxField(ds, "row_data", "mass") == 1, "v3 addAuxField mass");
    progressCalls = 0;
    need(setAuxFieldDoubleValues(ds, "row_data", "mass", v.doubles, 4, progressCounter) == 1 && progressCalls == 4,
         "v3 setAuxFieldDoubleValues");
    need(addAuxField(ds, "col_data", "note it's") == 1, "v3 addAuxField col_data");
    need(setAuxFieldStringValues(ds, "col_data", "note it's", v.labels, 8, nullptr) == 1,
         "v3 setAuxFieldStringValues");
    need(addAuxField(ds, "nosuch", "x") == 0, "v3 addAuxField on a missing table");
    endDataset(ds, 0);

    // A reopened run rolled back leaves the file as the run before made it.
    ds = reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v3 reopenDataset to roll back");
    need(addIntColumn(ds, "discarded", v.ints, 0) == 1, "v3 addIntColumn before rollback");
    rollback(ds);

    ds = reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v3 reopenDataset");
    need(addIntColumn(ds, "later", v.ints, 0) == 1, "v3 addIntColumn after reopen");
    need(addRowLabels(ds, "Second", v.otherLabels, nullptr) == 1, "v3 addRowLabels after reopen");
    need(addAuxField(ds, "row_data", "tag") == 1, "v3 addAuxField after reopen");
    need(setAuxFieldStringValues(ds, "row_data", "tag", v.otherLabels, rowCount, nullptr) == 1,
         "v3 setAuxFieldStringValues after reopen");
    need(addMetaData(ds, "run", "2") == 1, "v3 addMetaData after reopen");
    endDataset(ds, 1);

    // Twice as many labels as column values: the file no longer agrees with
    // its row count, and a reopen refuses it.
    need(reopenDataset(path.c_str(), logMessage) == nullptr, "v3 reopenDataset of a file with labels appended twice");

    const std::string bare = dir + "/v3-bare.strov";
    ds = openStrov(bare.c_str(), logMessage, 1);
    need(ds != nullptr, "v3 openStrov");
    need(createMetaDataTable(ds, "bare") == 1, "v3 createMetaDataTable");
    need(setMetaData(ds, "STROV", "k", "v", nullptr, 0, 0) == 1, "v3 setMetaData on a bare handle");
    need(addAuxField(ds, "meta_data", "extra") == 1, "v3 addAuxField on meta_data");
    need(setAuxFieldIntValues(ds, "meta_data", "extra", v.ints, 2, nullptr) == 0,
         "v3 setAuxFieldIntValues on a table without ids");
    endDataset(ds, 0);

    const std::string gone = dir + "/v3-rolledback.strov";
    ds = startDataset(gone.c_str(), "gone", 3, logMessage);
    need(ds != nullptr, "v3 startDataset to roll back");
    need(addIntColumn(ds, "x", v.ints, 0) == 1, "v3 addIntColumn to roll back");
    rollback(ds);
}

} // namespace strovhost
