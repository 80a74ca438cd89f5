// The row count a reopen takes is row_data's count, never one taken from the
// columns; the reader keeps its own count and reads a double column as
// doubles unless the other columns show floats.
#include <functional>

#include "strovread/strovread.h"
#include "tests/strov2/fixture.h"
#include "tests/support/guarded_memory.h"

using namespace strov2test;

namespace {

// At 16 rows an int or float column takes 64 bytes and a double column 128. Since 64 bytes are
// also 8 doubles, a column of floats can be mistaken for half as many doubles.
const int32_t rows = 16;

// Writes the file of each case and holds the values its columns take; the arrays must be of rows
// elements, since the add and update calls are given no length.
class RowCount : public Strov2 {
protected:
    // A file of rows rows: the columns write adds, then labels when asked.
    void write(const std::function<void(Dataset *)> &columns, bool withLabels)
    {
        Dataset *ds = startDataset(file.c_str(), "rows", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        columns(ds);
        if (withLabels) {
            std::vector<std::string> texts;
            std::vector<const char *> labels;
            for (int32_t i = 0; i < rows; i++) texts.push_back("r" + std::to_string(i));
            // Filled only after texts is complete, as a growing vector would move the strings
            // these pointers refer to.
            for (const std::string &t : texts) labels.push_back(t.c_str());
            ASSERT_EQ(addRowLabels(ds, "id", labels.data()), 1);
        }
        endDataset(ds, 1, 0);
        // An unexpected message while writing fails here, before it can be mistaken for one from
        // the reopen.
        ASSERT_TRUE(messages.empty());
    }

    std::vector<double> doubles = std::vector<double>(rows, 2.5);
    std::vector<float> floats = std::vector<float>(rows, -0.75f);
    std::vector<int32_t> ints = std::vector<int32_t>(rows, 7);
};

// One way to write the file, with what the reopen and the reader must each make of it. The two
// counts are separate because they may differ: without labels row_data has no rows, so the reopen
// takes 0 while the reader still works out a count from the columns.
struct Case {
    const char *what;
    std::function<void(Dataset *)> columns;
    bool withLabels;
    int32_t reopenRows; // -1: refused
    // Null unless reopenRows is -1; it is turned into a string only on that branch.
    const char *refusal;
    int64_t readerRows;
    int firstKind; // of column 0 as the reader reads it
};

} // namespace

// Each case writes the file, checks the reader, then reopens it and appends a column of as many
// rows as the reopen took. A last look by the reader makes sure the new column did not change its
// count.
TEST_F(RowCount, AReopenTakesRowDatasCountAndTheReaderItsOwn)
{
    const Case cases[] = {
        {"doubles replaced by floats, then labels",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             // The update counts columns from 1, like col_data's id, while the reader counts from
             // 0, so this is the reader's column 0. It leaves 64 bytes in a column added as
             // doubles.
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
         },
         true, rows, nullptr, rows, STROV_KIND_FLOAT32},
        {"labels and an int column", [&](Dataset *ds) { ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1); },
         true, rows, nullptr, rows, STROV_KIND_INT32},
        {"no labels: an int column", [&](Dataset *ds) { ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1); },
         false, 0, nullptr, rows, STROV_KIND_INT32},
        {"no labels: floats in a double column and an int column",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
             // The 64 bytes of ints can only be 16 rows, which rules out 8 doubles in the first
             // column and leaves 16 floats.
             ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1);
         },
         false, 0, nullptr, rows, STROV_KIND_FLOAT32},
        {"no labels: only a double column",
         [&](Dataset *ds) { ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1); }, false, 0, nullptr,
         rows, STROV_KIND_DOUBLE},
        // 64 bytes: 8 doubles or 16 floats; nothing else tells, so doubles.
        {"no labels: only floats in a double column",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
         },
         false, 0, nullptr, rows / 2, STROV_KIND_DOUBLE},
        {"no labels: floats in a double column and doubles in another",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
             // The second column's 128 bytes are 16 doubles, and the first column's 64 bytes agree
             // with that count only as floats.
             ASSERT_EQ(addDoubleColumn(ds, "e", doubles.data(), 0, nullptr), 1);
         },
         false, 0, nullptr, rows, STROV_KIND_FLOAT32},
        {"labels and floats in a double column: 4 bytes a row are enough",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
         },
         true, rows, nullptr, rows, STROV_KIND_FLOAT32},
        {"labels that outrun an int column",
         [&](Dataset *ds) {
             ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1);
             // On a blob substr counts bytes, so 40 bytes or 10 ints remain where 16 rows need 64.
             // The reader still opens such a file and gives 16 rows; only the reopen refuses it.
             ASSERT_EQ(sqlite3_exec(ds->db, "UPDATE col_data SET data = substr(data, 1, 40) WHERE id = 1;", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
         },
         true, -1, "row_data holds 16 rows but column \"i\" holds 40 bytes, too few for 16", rows, STROV_KIND_INT32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        write(c.columns, c.withLabels);
        // Kept to prove that a refused reopen leaves the file unchanged to the byte.
        const std::string before = fileBytes(file);
        strov_error error;
        strov_file *read = strov_open(file.c_str(), &error);
        ASSERT_NE(read, nullptr) << error.message;
        EXPECT_EQ(strov_row_count(read), c.readerRows);
        EXPECT_EQ(strov_column_kind(read, 0), c.firstKind);
        if (c.firstKind == STROV_KIND_FLOAT32 && strov_column_type_code(read, 0) == 3) {
            std::vector<float> values(rows);
            ASSERT_EQ(strov_read_column(read, 0, values.data(), values.size() * sizeof(float)), STROV_OK)
                << strov_last_error(read);
            EXPECT_EQ(values, floats);
        } else if (c.firstKind == STROV_KIND_DOUBLE) {
            // The stored bytes, as doubles.
            std::vector<double> values(static_cast<size_t>(c.readerRows));
            ASSERT_EQ(strov_read_column(read, 0, values.data(), values.size() * sizeof(double)), STROV_OK)
                << strov_last_error(read);
            // Compared as bytes because the 8 doubles may really be the bits of 16 floats, whose
            // values as doubles mean nothing.
            EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE id = 1"), (Rows{{blob(bytesOf(values))}}));
        }
        // Closed before the reopen, so the run has the file to itself while it writes.
        strov_close(read);

        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        if (c.reopenRows < 0) {
            EXPECT_EQ(ds, nullptr);
            EXPECT_EQ(messages, std::vector<std::string>{c.refusal});
            EXPECT_EQ(fileBytes(file), before);
            // Ends a run that should have been refused, so that it does not stay open on the file
            // the next case writes.
            if (ds != nullptr) endDataset(ds, 0, 0);
            continue;
        }
        ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(ds->rowCount, c.reopenRows);
        // The host's array holds exactly the rows the reopen took.
        std::vector<int32_t> appended(static_cast<size_t>(c.reopenRows));
        // The values run from -3 to 12 and are all different, so a shifted or repeated element
        // would show.
        for (size_t i = 0; i < appended.size(); i++) appended[i] = static_cast<int32_t>(i) - 3;
        // The array is 64 bytes when the reopen took 16 rows and none when it took 0, in which
        // case the call has nothing it may read.
        GuardedBytes guarded(appended.data(), appended.size() * 4);
        EXPECT_EQ(addIntColumn(ds, "appended", guarded.as<int32_t>(), 0, nullptr), 1);
        endDataset(ds, 0, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name = 'appended'"), (Rows{{blob(bytesOf(appended))}}));
        read = strov_open(file.c_str(), &error);
        ASSERT_NE(read, nullptr) << error.message;
        // Where the reopen took 0 rows, the appended column is empty and must not draw the
        // reader's count down from 16, or from 8 in the case of floats alone.
        EXPECT_EQ(strov_row_count(read), c.readerRows);
        strov_close(read);
    }
}
