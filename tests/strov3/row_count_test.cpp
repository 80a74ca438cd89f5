// The row count a reopen takes is the one the reader reports, for every file;
// where the file tells none, both refuse it, naming what disagrees.
#include <gtest/gtest.h>

#include <functional>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "strovread/strovread.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

// Eight rows fill exactly one byte of bits, so a boolean column alone fits any count from 1 to 8,
// while an int column takes 32 bytes and tells the count exactly.
const int32_t rows = 8;

// refusal picks the half of the loop that applies. Its one text serves both sides: the reader puts
// the path and a colon before it, the reopen reports it bare.
struct Case {
    const char *what;
    std::function<void(Dataset *)> write; // columns and labels of a file of rows rows
    const char *damage;                   // SQL run on the ended file, or null
    const char *refusal;                  // null: both take rows rows
};

} // namespace

TEST(RowCount, ReaderAndReopenTakeTheSameCountOrBothRefuse)
{
    TempDir dir;
    const std::string file = dir.path("rows.strov");
    std::vector<int32_t> ints(rows, 5);
    std::vector<unsigned char> bits(1, 0xa5);
    std::vector<std::string> texts = {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<const char *> labels;
    for (const std::string &t : texts) labels.push_back(t.c_str());
    // A failed ASSERT inside a lambda returns from the lambda alone, so the case still goes on to
    // endDataset and the checks after it.
    auto withLabels = [&](Dataset *ds) { ASSERT_EQ(addRowLabels(ds, "id", labels.data(), nullptr), 1); };
    auto intColumn = [&](Dataset *ds) { ASSERT_EQ(addIntColumn(ds, "a", ints.data(), 0), 1); };

    const Case cases[] = {
        {"labels and columns",
         [&](Dataset *ds) {
             intColumn(ds);
             withLabels(ds);
         },
         nullptr, nullptr},
        // A normal file: the columns tell the count.
        {"no labels", [&](Dataset *ds) { intColumn(ds); }, nullptr, nullptr},
        {"no labels, a boolean column and an int column",
         [&](Dataset *ds) {
             ASSERT_EQ(addBoolColumn(ds, "b", bits.data(), 0), 1);
             intColumn(ds);
         },
         nullptr, nullptr},
        {"labels that outrun the columns",
         [&](Dataset *ds) {
             intColumn(ds);
             // The damage inserts row_data into itself, which turns these 8 labels into 16.
             withLabels(ds);
         },
         "INSERT INTO row_data (label) SELECT label FROM row_data;", "row_data holds 16 rows but column \"a\" holds 8"},
        {"columns that outrun the labels",
         [&](Dataset *ds) {
             intColumn(ds);
             // The callback returns 0 at index 2, when that label is already stored: labels 0, 1
             // and 2 stay, which gives the 3 rows of the refusal.
             ASSERT_EQ(addRowLabels(ds, "id", labels.data(), [](int32_t i) { return i == 2 ? 0 : 1; }), 0);
         },
         nullptr, "row_data holds 3 rows but column \"a\" holds 8"},
        // One byte of bits holds 1 to 8 rows.
        {"no labels and only a boolean column",
         [&](Dataset *ds) { ASSERT_EQ(addBoolColumn(ds, "b", bits.data(), 0), 1); }, nullptr,
         "row_data holds no rows and no column tells the row count exactly: column \"b\" holds 1 to 8"},
        {"no labels and columns of two counts",
         [&](Dataset *ds) {
             intColumn(ds);
             // Both columns are written with 8 rows; the damage then cuts "c" to 12 bytes, and 12
             // / 4 is 3 rows.
             ASSERT_EQ(addIntColumn(ds, "c", ints.data(), 0), 1);
         },
         "UPDATE col_data SET data = substr(data, 1, 12) WHERE name = 'c';",
         "column \"a\" holds 8 but column \"c\" holds 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // The cases share one path, so each relies on startDataset replacing the file that the
        // case before it left.
        Dataset *ds = startDataset(file.c_str(), "rows", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        c.write(ds);
        endDataset(ds, 0);
        if (c.damage != nullptr) exec(file, c.damage);
        // Cleared again after the write, so that the comparison below sees only what the reopen
        // reports.
        messages.clear();
        // Taken before either open, to show that a refused reopen leaves every byte of the file as
        // it was.
        const std::string before = fileBytes(file);
        strov_error error;
        strov_file *read = strov_open(file.c_str(), &error);
        ds = reopenDataset(file.c_str(), collectMessage);
        if (c.refusal != nullptr) {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(std::string(error.message), file + ": " + c.refusal);
            EXPECT_EQ(ds, nullptr);
            EXPECT_EQ(messages, std::vector<std::string>{c.refusal});
            EXPECT_EQ(fileBytes(file), before);
            strov_close(read);
            // EXPECT does not stop the test, so a dataset that was wrongly opened is given up here
            // before the next case writes to the same path.
            if (ds != nullptr) rollback(ds);
            continue;
        }
        ASSERT_NE(read, nullptr) << error.message;
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(strov_row_count(read), rows);
        EXPECT_EQ(ds->rowCount, strov_row_count(read));
        // Arrays sized by the reader, as a host appending to a file it did
        // not write sizes them.
        const size_t n = static_cast<size_t>(strov_row_count(read));
        strov_close(read);
        std::vector<int32_t> appended(n);
        for (size_t i = 0; i < n; i++) appended[i] = static_cast<int32_t>(3 * i);
        // Rounds up to whole bytes: 8 rows give (8 + 7) / 8 = 1 byte, 9 would give 2.
        std::vector<unsigned char> flags((n + 7) / 8, 0x3c);
        EXPECT_EQ(addIntColumn(ds, "appended", appended.data(), 0), 1);
        EXPECT_EQ(addBoolColumn(ds, "appended bits", flags.data(), 0), 1);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        // The pattern matches both appended columns and none of the names the cases write, and the
        // ids keep the order of appending.
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name LIKE 'appended%' ORDER BY id"),
                  (Rows{{blob(bytesOf(appended))}, {blob(bytesOf(flags))}}));
        // A fresh open must still tell 8, now that the appended columns take part in the count
        // too.
        read = strov_open(file.c_str(), &error);
        ASSERT_NE(read, nullptr) << error.message;
        EXPECT_EQ(strov_row_count(read), rows);
        strov_close(read);
    }
}
