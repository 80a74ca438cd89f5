// The row count a reopen takes is the one the reader reports, for every file;
// where the file tells none, both refuse it.
#include <functional>

#include "strovread/strovread.h"
#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

// With an even count the floats' 4 * 16 = 64 bytes are also a whole number of doubles, 8, which
// the ambiguous cases below depend on; an odd count would give a length that no whole number of
// doubles has.
const int32_t rows = 16;

class RowCount : public Strov2 {
protected:
    // A file of rows rows: the columns write adds, then labels when asked.
    void write(const std::function<void(Dataset *)> &columns, bool withLabels)
    {
        Dataset *ds = startDataset(file.c_str(), "rows", rows, collectMessage);
        // The ASSERT macros return without a value, so write and the case lambdas have to be void
        // functions.
        ASSERT_NE(ds, nullptr);
        columns(ds);
        if (withLabels) {
            std::vector<std::string> texts;
            std::vector<const char *> labels;
            for (int32_t i = 0; i < rows; i++) texts.push_back("r" + std::to_string(i));
            // Pointers are taken only once texts has its final size: a later push_back could move
            // the strings and leave labels dangling.
            for (const std::string &t : texts) labels.push_back(t.c_str());
            ASSERT_EQ(addRowLabels(ds, "id", labels.data()), 1);
        }
        endDataset(ds, 1, 0);
        ASSERT_TRUE(messages.empty());
    }

    std::vector<double> doubles = std::vector<double>(rows, 2.5);
    std::vector<float> floats = std::vector<float>(rows, -0.75f);
    std::vector<int32_t> ints = std::vector<int32_t>(rows, 7);
};

struct Case {
    const char *what;
    std::function<void(Dataset *)> columns;
    bool withLabels;
    const char *refusal; // null: both take rows rows
};

} // namespace

TEST_F(RowCount, ReaderAndReopenTakeTheSameCountOrBothRefuse)
{
    const Case cases[] = {
        {"doubles replaced by floats, then labels",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             // The update counts columns from 1. It leaves d typed as a double column while its
             // data shrink from 128 to 64 bytes.
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
         },
         true, nullptr},
        {"labels and an int column", [&](Dataset *ds) { ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1); },
         true, nullptr},
        {"no labels: an int column tells the count",
         [&](Dataset *ds) { ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1); }, false, nullptr},
        {"no labels: floats in a double column and an int column",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
             // 64 bytes of ints can only be 16 rows, and that picks the 16 out of the 8 or 16 that
             // d allows.
             ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1);
         },
         false, nullptr},
        // 64 bytes: 8 doubles or 16 floats, and nothing tells which.
        {"no labels: only floats in a double column",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
         },
         false, "column \"d\" holds 8 or 16, and no other column tells which"},
        {"no labels: floats in a double column and doubles in another",
         [&](Dataset *ds) {
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
             // e takes 128 bytes: 16 doubles or 32 floats. d allows 8 or 16, so 16 is the one
             // count both share.
             ASSERT_EQ(addDoubleColumn(ds, "e", doubles.data(), 0, nullptr), 1);
         },
         false, nullptr},
        {"no labels: columns of two counts",
         [&](Dataset *ds) {
             ASSERT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1);
             ASSERT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
             ASSERT_EQ(updateFloatColumn(ds, 2, floats.data()), 1);
             // Cuts i from 64 to 40 bytes, which is 10 ints; d still allows 8 or 16, so no count
             // fits both. The edit goes through the run's own connection, before write closes it.
             ASSERT_EQ(sqlite3_exec(ds->db, "UPDATE col_data SET data = substr(data, 1, 40) WHERE id = 1;", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
         },
         false, "column \"i\" holds 10 but column \"d\" holds 8 or 16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        write(c.columns, c.withLabels);
        // Taken after write has closed the file and before either open, so that a refused reopen
        // can be shown to have changed no byte.
        const std::string before = fileBytes(file);
        strov_error error;
        strov_file *read = strov_open(file.c_str(), &error);
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        if (c.refusal != nullptr) {
            EXPECT_EQ(read, nullptr);
            // The reader reports through its error struct with the path in front, the reopen
            // through collectMessage without it, so one refusal text serves both.
            EXPECT_EQ(std::string(error.message), file + ": " + c.refusal);
            EXPECT_EQ(ds, nullptr);
            EXPECT_EQ(messages, std::vector<std::string>{c.refusal});
            EXPECT_EQ(fileBytes(file), before);
            // Expectations do not stop the test, so a handle that came back against them is still
            // closed here before the next case starts the file again.
            strov_close(read);
            if (ds != nullptr) endDataset(ds, 0, 0);
            continue;
        }
        ASSERT_NE(read, nullptr) << error.message;
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(strov_row_count(read), rows);
        EXPECT_EQ(ds->rowCount, strov_row_count(read));
        // The host sizes its array by the reader, as a host appending to a
        // file it did not write must: a reopen that took more would read
        // past it (a sanitizer build catches that).
        std::vector<int32_t> appended(static_cast<size_t>(strov_row_count(read)));
        for (size_t i = 0; i < appended.size(); i++) appended[i] = static_cast<int32_t>(i) - 3;
        strov_close(read);
        EXPECT_EQ(addIntColumn(ds, "appended", appended.data(), 0, nullptr), 1);
        endDataset(ds, 0, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name = 'appended'"), (Rows{{blob(bytesOf(appended))}}));

        // The floats updateFloatColumn stored read as floats.
        read = strov_open(file.c_str(), &error);
        ASSERT_NE(read, nullptr) << error.message;
        EXPECT_EQ(strov_row_count(read), rows);
        // Here columns count from 0. Type code 3 and the name d pick the cases whose first column
        // was filled with floats; the std::string operand makes the names compare by text. Cases
        // whose first column is i skip this check.
        if (strov_column_type_code(read, 0) == 3 && strov_column_name(read, 0, nullptr) == std::string("d")) {
            ASSERT_EQ(strov_column_kind(read, 0), STROV_KIND_FLOAT32);
            std::vector<float> values(rows);
            ASSERT_EQ(strov_read_column(read, 0, values.data(), values.size() * sizeof(float)), STROV_OK)
                << strov_last_error(read);
            EXPECT_EQ(values, floats);
        }
        strov_close(read);
    }
}
