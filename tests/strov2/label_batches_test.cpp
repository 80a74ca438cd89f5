// Labels stored several rows per statement: every id, label and the digest
// as a row-by-row insert gives them, and a failing row in a batch found as
// row by row would find it.

#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

using LabelBatches2 = Strov2;

// Every 13th label, starting with the first, is empty and the others end in a quote: 0 gives an
// empty text, 1 gives "label 1'". Both empty texts and quoting are thus covered within a batch.
std::vector<std::string> makeLabels(int32_t count)
{
    std::vector<std::string> labels;
    for (int32_t i = 0; i < count; i++) labels.push_back(i % 13 == 0 ? "" : "label " + std::to_string(i) + "'");
    return labels;
}

// The result points into texts, so the vector passed in must outlive it unchanged.
std::vector<const char *> pointers(const std::vector<std::string> &texts)
{
    std::vector<const char *> out;
    for (const std::string &t : texts) out.push_back(t.c_str());
    return out;
}

Rows expectedRows(const std::vector<std::string> &labels, size_t count)
{
    Rows rows;
    for (size_t i = 0; i < count; i++) rows.push_back({integer(static_cast<long long>(i) + 1), text(labels[i])});
    return rows;
}

} // namespace

TEST_F(LabelBatches2, EveryRowAndTheDigestAsRowByRow)
{
    // Counts just below, at and just above 100, and one that leaves a remainder after several
    // hundreds.
    for (int32_t count : {99, 100, 101, 345}) {
        SCOPED_TRACE(count);
        TempDir here;
        std::string path = here.path("set.strov");
        std::vector<std::string> labels = makeLabels(count);
        std::vector<const char *> texts = pointers(labels);
        Dataset *ds = startDataset(path.c_str(), "batches", count, collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(addRowLabels(ds, "header", texts.data()), 1);
        endDataset(ds, 1, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(path, "SELECT id, label FROM row_data ORDER BY id"), expectedRows(labels, labels.size()));
        // The AUTOINCREMENT counter must end at the last id, as it would after single inserts.
        EXPECT_EQ(scalar(path, "SELECT seq FROM sqlite_sequence WHERE name = 'row_data'"), std::to_string(count));
        std::string all;
        for (const std::string &l : labels) all += l;
        EXPECT_EQ(digestEntries(path),
                  (Rows{{text("ColNameMD5"), text(emptyMd5)}, {text("RowLabelMD5"), text(referenceMd5(all))}}));
    }
}

TEST_F(LabelBatches2, AFailingRowInABatchKeepsTheRowsBeforeIt)
{
    std::vector<std::string> labels = makeLabels(250);
    // The only label longer than the limit of 200 set below. Indexes 0 to 169 come before it and
    // become ids 1 to 170.
    labels[170] = std::string(300, 'x');
    std::vector<const char *> texts = pointers(labels);
    Dataset *ds = startDataset(file.c_str(), "batches", 250, collectMessage);
    ASSERT_NE(ds, nullptr);
    int previous = sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 200);
    EXPECT_EQ(addRowLabels(ds, "header", texts.data()), 0);
    // Restored before endDataset, so that only the label insert runs under the lowered limit.
    sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, previous);
    EXPECT_EQ(messages, std::vector<std::string>{"string or blob too big"});
    // The failure must leave the run's transaction open, because endDataset still has to store the
    // 170 good rows and their digest.
    EXPECT_EQ(sqlite3_get_autocommit(ds->db), 0);
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"), expectedRows(labels, 170));
    std::string before;
    for (size_t i = 0; i < 170; i++) before += labels[i];
    EXPECT_EQ(digestEntries(file),
              (Rows{{text("ColNameMD5"), text(emptyMd5)}, {text("RowLabelMD5"), text(referenceMd5(before))}}));
}
