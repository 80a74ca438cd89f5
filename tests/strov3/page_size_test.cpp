// The page size of the files: a new file's follows the row count its start is
// given, a small dataset's file stays small, and a reopened file keeps the
// size it has, through appended columns and a compaction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

// The file written at the size given, as a program other than the library
// would have left it: the same content, rebuilt by a compaction.
void rebuildAtPageSize(const std::string &file, int pageSize)
{
    exec(file, "PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM;");
    ASSERT_EQ(scalar(file, "PRAGMA page_size"), std::to_string(pageSize));
}

const char *const strings[] = {"red", "green", "blue"};

} // namespace

TEST(PageSize3, ANewFilesPagesFollowItsRowCount)
{
    struct Case {
        int32_t rows;
        int pageSize;
    } cases[] = {{0, 4096}, {10, 4096}, {9999, 4096}, {10000, 16384}, {99999, 16384}, {100000, 65536}, {250000, 65536}};
    for (const Case &c : cases) {
        for (int32_t vacuum : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.rows) + " rows, vacuum " + std::to_string(vacuum));
            TempDir dir;
            std::string file = dir.path("set.strov");
            messages.clear();
            Dataset *ds = startDataset(file.c_str(), "pages", c.rows, collectMessage);
            ASSERT_NE(ds, nullptr);
            std::vector<int32_t> values(static_cast<size_t>(c.rows) + 1, 5);
            EXPECT_EQ(addIntColumn(ds, "n", values.data(), 0), 1);
            endDataset(ds, vacuum);
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(scalar(file, "PRAGMA page_size"), std::to_string(c.pageSize));
            EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
        }
    }
}

TEST(PageSize3, ATenRowFileStaysWithin64KiB)
{
    TempDir dir;
    std::string file = dir.path("small.strov");
    const int32_t n = 10;
    std::vector<int32_t> ints(n, 3);
    std::vector<float> floats(n, 0.5f);
    std::vector<double> doubles(n, 0.25);
    unsigned char bits[2] = {0x5a, 0x01};
    unsigned char codes[3] = {0x1b, 0x2d, 0x03};
    std::vector<std::string> labelTexts;
    std::vector<const char *> labels;
    for (int32_t i = 0; i < n; i++) labelTexts.push_back("row " + std::to_string(i));
    for (const std::string &t : labelTexts) labels.push_back(t.c_str());
    Dataset *ds = startDataset(file.c_str(), "small", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    for (int k = 0; k < 40; k++) {
        std::string name = "c" + std::to_string(k);
        switch (k % 6) {
            case 0:
                EXPECT_EQ(addIntColumn(ds, name.c_str(), ints.data(), 0), 1);
                break;
            case 1:
                EXPECT_EQ(addFloatColumn(ds, name.c_str(), floats.data(), 0), 1);
                break;
            case 2:
                EXPECT_EQ(addDoubleColumn(ds, name.c_str(), doubles.data(), 0), 1);
                break;
            case 3:
                EXPECT_EQ(addStrColumn(ds, name.c_str(), ints.data(), strings, 3, 0), 1);
                break;
            case 4:
                EXPECT_EQ(addBoolColumn(ds, name.c_str(), bits, 0), 1);
                break;
            default:
                EXPECT_EQ(addStr4Column(ds, name.c_str(), codes, strings, 3, 0), 1);
        }
    }
    EXPECT_EQ(addRowLabels(ds, "label", labels.data(), nullptr), 1);
    for (int k = 0; k < 5; k++) EXPECT_EQ(addMetaData(ds, ("entry " + std::to_string(k)).c_str(), "value"), 1);
    endDataset(ds, 0);
    EXPECT_LE(fileBytes(file).size(), 65536u);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "40");
}

TEST(PageSize3, AReopenedFileKeepsItsPageSizeThroughAppendsAndACompaction)
{
    // A 4 KiB file of as many rows as a new file would get 64 KiB pages for,
    // and a 64 KiB file of as few as would get 4 KiB: each keeps its own,
    // through a column past 32 MiB too.
    struct Case {
        int32_t rows;
        int pageSize;
    } cases[] = {{100000, 4096}, {10, 65536}, {8388609, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows at " + std::to_string(c.pageSize));
        TempDir dir;
        std::string file = dir.path("set.strov");
        messages.clear();
        std::vector<int32_t> values(static_cast<size_t>(c.rows), 7);
        Dataset *ds = startDataset(file.c_str(), "kept", c.rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(addIntColumn(ds, "first", values.data(), 0), 1);
        endDataset(ds, 0);
        // Its rows in row_data, so that a reopen takes them.
        exec(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(c.rows) + ") INSERT INTO row_data (id, label) SELECT i, 'r' FROM n;");
        rebuildAtPageSize(file, c.pageSize);
        for (int32_t vacuum : {0, 1}) {
            ds = reopenDataset(file.c_str(), collectMessage);
            ASSERT_NE(ds, nullptr);
            EXPECT_EQ(addIntColumn(ds, vacuum ? "third" : "second", values.data(), 0), 1);
            endDataset(ds, vacuum);
            EXPECT_EQ(scalar(file, "PRAGMA page_size"), std::to_string(c.pageSize));
        }
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT name, data = (SELECT data FROM col_data WHERE id = 1) FROM col_data ORDER BY id"),
                  (Rows{{text("first"), integer(1)}, {text("second"), integer(1)}, {text("third"), integer(1)}}));
        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    }
}
