// Labels stored several rows per statement (no progress callback) against
// the same labels stored one row per statement (with a callback that never
// stops): the two files must agree table by table and row by row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

int32_t progressCalls = 0;
int32_t keepGoing(int32_t)
{
    progressCalls++;
    return 1;
}

// Labels of varied bytes: empty ones, multi-byte characters, one quote.
std::vector<std::string> makeLabels(int32_t count)
{
    std::vector<std::string> labels;
    for (int32_t i = 0; i < count; i++) {
        std::string label = i % 17 == 0 ? "" : "row " + std::to_string(i);
        if (i % 5 == 1) label += "\xc3\xa9'";
        labels.push_back(label);
    }
    return labels;
}

std::vector<const char *> pointers(const std::vector<std::string> &texts)
{
    std::vector<const char *> out;
    for (const std::string &t : texts) out.push_back(t.c_str());
    return out;
}

struct Written {
    int32_t result;
    std::vector<std::string> messages;
};

// A dataset with one column and the labels, ended; limit lowers SQLite's
// length limit for the label call when positive.
Written writeLabels(const std::string &file, const std::vector<const char *> &labels, ProgressCallback progress,
                    int limit = 0)
{
    messages.clear();
    progressCalls = 0;
    int32_t rows = static_cast<int32_t>(labels.size());
    Dataset *ds = startDataset(file.c_str(), "batches", rows, collectMessage);
    EXPECT_NE(ds, nullptr);
    if (ds == nullptr) return {0, messages};
    std::vector<int32_t> values(labels.size() + 1, 7);
    EXPECT_EQ(addIntColumn(ds, "n", values.data(), 0), 1);
    int previous = limit > 0 ? sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, limit) : 0;
    int32_t result = addRowLabels(ds, "label", labels.data(), progress);
    if (limit > 0) sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, previous);
    EXPECT_EQ(sqlite3_get_autocommit(ds->db), 0);
    EXPECT_EQ(addMetaData(ds, "after", "labels"), 1);
    endDataset(ds, 0);
    return {result, messages};
}

} // namespace

TEST(LabelBatches3, BatchedAndRowByRowWriteTheSameFile)
{
    // Around the batch size and a few batches with a tail.
    for (int32_t count : {0, 1, 99, 100, 101, 250, 1234}) {
        SCOPED_TRACE(count);
        TempDir dir;
        std::vector<std::string> labels = makeLabels(count);
        std::vector<const char *> texts = pointers(labels);
        Written batched = writeLabels(dir.path("batched.strov"), texts, nullptr);
        Written perRow = writeLabels(dir.path("per-row.strov"), texts, keepGoing);
        EXPECT_EQ(progressCalls, count);
        EXPECT_EQ(batched.result, 1);
        EXPECT_EQ(perRow.result, 1);
        EXPECT_TRUE(batched.messages.empty());
        std::vector<Table> tables = tablesOf(dir.path("batched.strov"));
        EXPECT_EQ(tables, tablesOf(dir.path("per-row.strov")));
        Rows stored = query(dir.path("batched.strov"), "SELECT id, label FROM row_data ORDER BY id");
        ASSERT_EQ(stored.size(), labels.size());
        for (size_t i = 0; i < labels.size(); i++)
            EXPECT_EQ(stored[i], (std::vector<Cell>{integer(i + 1), text(labels[i])}));
        std::string all;
        for (const std::string &l : labels) all += l;
        EXPECT_EQ(scalar(dir.path("batched.strov"),
                         "SELECT value FROM meta_data WHERE table_name = 'row_data' AND name = 'field_MD5'"),
                  referenceMd5(all));
    }
}

TEST(LabelBatches3, AFailingRowInABatchLeavesWhatRowByRowLeaves)
{
    // Label 150 (in the second batch) and label 230 (in the tail) are past
    // the lowered length limit, one case each.
    for (int32_t bad : {150, 230}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        std::vector<std::string> labels = makeLabels(250);
        labels[static_cast<size_t>(bad)] = std::string(300, 'x');
        std::vector<const char *> texts = pointers(labels);
        Written batched = writeLabels(dir.path("batched.strov"), texts, nullptr, 200);
        Written perRow = writeLabels(dir.path("per-row.strov"), texts, keepGoing, 200);
        EXPECT_EQ(batched.result, 0);
        EXPECT_EQ(perRow.result, 0);
        EXPECT_EQ(batched.messages, std::vector<std::string>{"string or blob too big"});
        EXPECT_EQ(batched.messages, perRow.messages);
        EXPECT_EQ(progressCalls, bad);
        EXPECT_EQ(tablesOf(dir.path("batched.strov")), tablesOf(dir.path("per-row.strov")));
        EXPECT_EQ(scalar(dir.path("batched.strov"), "SELECT COUNT(*) || ' ' || MAX(id) FROM row_data"),
                  std::to_string(bad) + " " + std::to_string(bad));
        EXPECT_EQ(scalar(dir.path("batched.strov"), "SELECT COUNT(*) FROM meta_data WHERE name = "
                                                    "'row_label_max_char_width'"),
                  "0");
    }
}
