/* Version-3 datasets: every column kind, labels, metadata with an aux blob,
   aux fields of both tables, a rolled-back reopen, a reopened run, a refused
   reopen of the file it leaves, a bare handle and a rolled-back start. */
#include "hostkit/strov3_exports.h"

#include "host.h"
#include "host_data.h"

namespace strovhost {

void writeVersion3(void *lib, const std::string &dir)
{
    const hostkit::Strov3Exports v3 = loadExports(lib, hostkit::resolveStrov3);

    openMessageLog(dir + "/v3.messages");
    const Values v = makeValues(v3.missingValueInt(), v3.missingValueFloat(), v3.missingValueDouble());
    unsigned char bits[2] = {0xa0, 0xf0}; // bits past the last row are stored as given
    unsigned char str4[3] = {0, 0, 0xc0};
    // setBit only turns bits on, so rows 1, 4, 7 and 10 keep what the starting bytes hold. The
    // codes run 0, 3, 2, 1 and repeat; three bytes have room for twelve of them, one more than the
    // eleven rows use.
    for (int32_t i = 0; i < rowCount; ++i) {
        if (i % 3 != 1) v3.setBit(bits, i);
        v3.setStr4Value(str4, i, (i * 7) % 4);
    }

    const std::string path = dir + "/v3.strov";
    Dataset *ds = v3.startDataset(path.c_str(), "alpha \xc3\xa9 v3", rowCount, logMessage);
    need(ds != nullptr, "v3 startDataset");
    need(v3.addBoolColumn(ds, "flags", bits, 0) == 1, "v3 addBoolColumn");
    need(v3.addIntColumn(ds, "count", v.ints, 7) == 1, "v3 addIntColumn");
    need(v3.addFloatColumn(ds, "ratio", v.floats, 0) == 1, "v3 addFloatColumn");
    need(v3.addDoubleColumn(ds, "weight it's", v.doubles, -2) == 1, "v3 addDoubleColumn");
    need(v3.addStrColumn(ds, "colour", v.codes, stringTable, 3, 0) == 1, "v3 addStrColumn");
    // A null list with a count of 0 is accepted here and for "bare grade" below: the codes are
    // stored without texts to go with them.
    need(v3.addStrColumn(ds, "no strings", v.codes, nullptr, 0, 1) == 1, "v3 addStrColumn without strings");
    need(v3.addStr4Column(ds, "grade", str4, fourStrings, 4, 0) == 1, "v3 addStr4Column");
    need(v3.addStr4Column(ds, "bare grade", str4, nullptr, 0, 3) == 1, "v3 addStr4Column format 3");
    need(v3.addStr4Column(ds, "too many", str4, fiveStrings, 5, 0) == 0, "v3 addStr4Column with five strings");
    need(v3.addMetaData(ds, "source", "process test") == 1, "v3 addMetaData");
    need(v3.addMetaData(ds, "source", "\xe2\x82\xac again") == 1, "v3 addMetaData twice");
    unsigned char *aux = static_cast<unsigned char *>(malloc(5));
    need(aux != nullptr, "malloc");
    // The first byte is zero, so the length 5 has to travel with the pointer; measured as a C
    // string the value would be empty. The buffer comes from malloc and is not freed here after
    // setMetaData, which gets 1 as its last argument.
    std::memcpy(aux, "\x00\x01\x02\xff\x7f", 5);
    need(v3.setMetaData(ds, "col_data", "units", "si", aux, 5, 1) == 1, "v3 setMetaData with aux");
    // The counter is shared by all counted calls and has to be zeroed before each. Labels report
    // progress once per row.
    progressCalls = 0;
    need(v3.addRowLabels(ds, "Sample", v.labels, progressCounter) == 1 && progressCalls == rowCount, "v3 addRowLabels");
    need(v3.addAuxField(ds, "row_data", "score") == 1, "v3 addAuxField row_data");
    need(v3.setAuxFieldIntValues(ds, "row_data", "score", v.ints, rowCount, nullptr) == 1, "v3 setAuxFieldIntValues");
    need(v3.addAuxField(ds, "row_data", "mass") == 1, "v3 addAuxField mass");
    progressCalls = 0;
    // Only the first four masses are passed, so four progress calls are expected, not eleven.
    need(v3.setAuxFieldDoubleValues(ds, "row_data", "mass", v.doubles, 4, progressCounter) == 1 && progressCalls == 4,
         "v3 setAuxFieldDoubleValues");
    need(v3.addAuxField(ds, "col_data", "note it's") == 1, "v3 addAuxField col_data");
    // Eight is the number of columns stored so far, as the one with five strings was refused.
    need(v3.setAuxFieldStringValues(ds, "col_data", "note it's", v.labels, 8, nullptr) == 1,
         "v3 setAuxFieldStringValues");
    // The failure is logged as "no such table: nosuch", the first of the three lines expected in
    // v3.messages.
    need(v3.addAuxField(ds, "nosuch", "x") == 0, "v3 addAuxField on a missing table");
    v3.endDataset(ds, 0);

    // A reopened run rolled back leaves the file as the run before made it.
    ds = v3.reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v3 reopenDataset to roll back");
    need(v3.addIntColumn(ds, "discarded", v.ints, 0) == 1, "v3 addIntColumn before rollback");
    // Takes the place of endDataset: ds is not used again until the file is reopened. "discarded"
    // must be gone, since the file is expected to end with nine columns, eight from the first run
    // and "later".
    v3.rollback(ds);

    ds = v3.reopenDataset(path.c_str(), logMessage);
    need(ds != nullptr, "v3 reopenDataset");
    need(v3.addIntColumn(ds, "later", v.ints, 0) == 1, "v3 addIntColumn after reopen");
    // A second set of labels is appended here, where versions 1 and 2 refuse it. row_data then has
    // 11 + 11 = 22 rows, while the two bytes of "flags" can only stand for 9 to 16, and that
    // mismatch makes the next reopen return null.
    need(v3.addRowLabels(ds, "Second", v.otherLabels, nullptr) == 1, "v3 addRowLabels after reopen");
    need(v3.addAuxField(ds, "row_data", "tag") == 1, "v3 addAuxField after reopen");
    need(v3.setAuxFieldStringValues(ds, "row_data", "tag", v.otherLabels, rowCount, nullptr) == 1,
         "v3 setAuxFieldStringValues after reopen");
    need(v3.addMetaData(ds, "run", "2") == 1, "v3 addMetaData after reopen");
    v3.endDataset(ds, 1);

    // Twice as many labels as column values: the file no longer agrees with
    // its row count, and a reopen refuses it.
    need(v3.reopenDataset(path.c_str(), logMessage) == nullptr,
         "v3 reopenDataset of a file with labels appended twice");

    const std::string bare = dir + "/v3-bare.strov";
    ds = v3.openStrov(bare.c_str(), logMessage, 1);
    need(ds != nullptr, "v3 openStrov");
    // The handle comes from openStrov and not from startDataset, so the metadata table is created
    // by hand before setMetaData writes to it.
    need(v3.createMetaDataTable(ds, "bare") == 1, "v3 createMetaDataTable");
    need(v3.setMetaData(ds, "STROV", "k", "v", nullptr, 0, 0) == 1, "v3 setMetaData on a bare handle");
    need(v3.addAuxField(ds, "meta_data", "extra") == 1, "v3 addAuxField on meta_data");
    // meta_data accepts the extra field but has no id column by which values could find their
    // rows, so this fails with "no such column: id".
    need(v3.setAuxFieldIntValues(ds, "meta_data", "extra", v.ints, 2, nullptr) == 0,
         "v3 setAuxFieldIntValues on a table without ids");
    v3.endDataset(ds, 0);

    // Large pages, labels in one statement with a progress callback, a
    // compaction that keeps the page size, and a column past 32 MiB.
    const ManyValues paged = makeManyValues(pagedRows, true);
    const std::string pagedPath = dir + "/v3-paged.strov";
    ds = v3.startDataset(pagedPath.c_str(), "paged", pagedRows, logMessage);
    need(ds != nullptr, "v3 startDataset of 10^5 rows");
    need(v3.addIntColumn(ds, "n", paged.ints.data(), 0) == 1, "v3 addIntColumn of 10^5 rows");
    progressCalls = 0;
    need(v3.addRowLabels(ds, "Row", paged.labels.data(), progressCounter) == 1 && progressCalls == pagedRows,
         "v3 addRowLabels of 10^5 rows");
    v3.endDataset(ds, 1);
    const ManyValues large = makeManyValues(largeRows, false);
    const std::string largePath = dir + "/v3-large.strov";
    ds = v3.startDataset(largePath.c_str(), "large", largeRows, logMessage);
    need(ds != nullptr, "v3 startDataset of a large column");
    need(v3.addBoolColumn(ds, "b", large.bits.data(), 0) == 1, "v3 addBoolColumn before a large column");
    need(v3.addIntColumn(ds, "big", large.ints.data(), 0) == 1, "v3 addIntColumn past 32 MiB");
    // Written after the big column to show that the handle still works once such a value has been
    // stored.
    need(v3.addMetaData(ds, "after", "big") == 1, "v3 addMetaData after a large column");
    v3.endDataset(ds, 0);

    const std::string gone = dir + "/v3-rolledback.strov";
    ds = v3.startDataset(gone.c_str(), "gone", 3, logMessage);
    need(ds != nullptr, "v3 startDataset to roll back");
    // The dataset has 3 rows, so "x" needs only the first three ints. After the rollback the file
    // is expected to hold no tables at all.
    need(v3.addIntColumn(ds, "x", v.ints, 0) == 1, "v3 addIntColumn to roll back");
    v3.rollback(ds);
}

} // namespace strovhost
