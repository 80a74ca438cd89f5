// The page size of version-1 files follows the row count the start is given;
// a small dataset's file stays small.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strov1/dataset.h"
#include "strov1/strov1.h"
#include "tests/strov1/printed.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

// 9999 and 10000 pin the step from 4096 to 16384 from both sides. For 65536 the table shows that
// it applies at 100000 rows, not where it begins.
TEST(PageSize1, ANewFilesPagesFollowItsRowCount)
{
    struct Case {
        int32_t rows;
        int pageSize;
    } cases[] = {{0, 4096}, {10, 4096}, {9999, 4096}, {10000, 16384}, {100000, 65536}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        TempDir dir;
        std::string file = dir.path("set.strov");
        // One value more than there are rows, so that data() is not null for 0 rows.
        std::vector<int32_t> values(static_cast<size_t>(c.rows) + 1, 5);
        std::vector<std::string> labelTexts;
        std::vector<const char *> labels;
        for (int32_t i = 0; i < c.rows; i++) labelTexts.push_back("row " + std::to_string(i));
        // Pointers are taken in a second loop, once labelTexts has stopped growing: a reallocation
        // moves the strings and would leave earlier c_str() results dangling.
        for (const std::string &t : labelTexts) labels.push_back(t.c_str());
        EXPECT_EQ(printedBy([&] {
                      Dataset *ds = startDataset(file.c_str(), "pages", c.rows);
                      ASSERT_NE(ds, nullptr);
                      EXPECT_EQ(addIntColumn(ds, "n", values.data(), nullptr), 1);
                      EXPECT_EQ(addRowLabels(ds, "label", labels.data()), 1);
                      endDataset(ds);
                  }),
                  "");
        EXPECT_EQ(scalar(file, "PRAGMA page_size"), std::to_string(c.pageSize));
        EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), std::to_string(c.rows));
        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
        // 65536 bytes are 16 pages of 4096, which must hold the schema, ten labelled rows and the
        // column.
        if (c.rows == 10) {
            EXPECT_LE(fileBytes(file).size(), 65536u);
        }
    }
}
