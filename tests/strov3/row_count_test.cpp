// The row count a reopen takes is row_data's, never one taken from the
// columns; the reader keeps its own count, reads the parts of a file that
// agree with it and names each part that does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "strovread/strovread.h"
#include "tests/support/fixtures.h"
#include "tests/support/guarded_memory.h"

using namespace strovtest;

namespace {

// Eight rows fill one byte of bits and 32 bytes of ints. The label texts, the single byte of bits
// and the sizes quoted in the expected messages all rest on this value, so a change here must
// reach them too.
const int32_t rows = 8;

// One file and what both sides make of it. reopenRows and readerRows are kept apart because they
// may differ: a file without labels reopens with 0 rows while the reader counts 8 from its
// columns.
struct Case {
    const char *what;
    std::function<void(Dataset *)> write; // columns and labels of a file of rows rows
    const char *damage;                   // SQL run on the ended file, or null
    int32_t reopenRows;                   // -1: the reopen refuses
    const char *refusal;                  // the reopen's message
    int64_t readerRows;
    std::vector<std::string> unreadable; // columns whose read fails at readerRows
};

// Which columns read and which fail, each failure naming its column.
void expectReads(strov_file *read, const std::vector<std::string> &unreadable)
{
    // Walks the columns by index and goes on after a refusal, so one unreadable column must not
    // spoil the reads that follow it on the same handle.
    for (int64_t c = 0; c < strov_column_count(read); ++c) {
        const std::string name = strov_column_name(read, c, nullptr);
        SCOPED_TRACE("column " + name);
        const bool fails = std::find(unreadable.begin(), unreadable.end(), name) != unreadable.end();
        // Eight bytes a row is room for the widest values, doubles; the extra 8 keep the buffer
        // non-empty at a row count of 0.
        std::vector<unsigned char> buffer(static_cast<size_t>(strov_row_count(read)) * 8 + 8);
        int code = strov_read_column(read, c, buffer.data(), buffer.size());
        if (fails) {
            EXPECT_EQ(code, STROV_ERROR_CORRUPT);
            EXPECT_NE(std::string(strov_last_error(read)).find("\"" + name + "\""), std::string::npos)
                << strov_last_error(read);
        } else {
            EXPECT_EQ(code, STROV_OK) << strov_last_error(read);
        }
    }
}

// Verify names each of the columns among its problems, and no other column.
void expectVerifyNames(const std::string &file, const std::vector<std::string> &unreadable)
{
    strov_error error;
    strov_file *read = strov_open_for_verify(file.c_str(), &error);
    ASSERT_NE(read, nullptr) << error.message;
    const int code = strov_verify(read);
    // With an empty list the return code is left open; the comparison of names at the end still
    // demands that no column is reported.
    if (!unreadable.empty()) {
        EXPECT_EQ(code, STROV_ERROR_CORRUPT);
    }
    std::vector<std::string> named;
    for (int64_t i = 0; i < strov_finding_count(read); ++i) {
        const strov_finding *f = strov_finding_at(read, i);
        const std::string text = f->text;
        // Severity 2 marks a problem. rfind from position 0 matches at the start of the text only,
        // so problems about other parts, such as row_data, are passed over.
        if (f->severity != 2 || text.rfind("column ", 0) != 0) continue;
        // Takes the name between the first two quotes: in a text starting column "a", open is 7
        // and close is 9, so substr(8, 1) gives a.
        const size_t open = text.find('"'), close = text.find('"', open + 1);
        named.push_back(text.substr(open + 1, close - open - 1));
    }
    strov_close(read);
    // Vectors compare in order and with repeats, so the expected list must follow the order of the
    // findings, and a column named twice fails.
    EXPECT_EQ(named, unreadable);
}

} // namespace

// Each case writes the file, damages it if asked, and has the reader and verify judge it before
// the reopen, since the reopen appends columns. A refused reopen ends the case; otherwise the
// appended columns are checked in the file and then through the reader.
TEST(RowCount, AReopenTakesRowDatasCountAndTheReaderNamesWhatDisagrees)
{
    TempDir dir;
    const std::string file = dir.path("rows.strov");
    std::vector<int32_t> ints(rows, 5);
    std::vector<unsigned char> bits(1, 0xa5);
    std::vector<std::string> texts = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // The pointers lead into the strings of texts, which must stay unchanged as long as labels is
    // in use.
    std::vector<const char *> labels;
    for (const std::string &t : texts) labels.push_back(t.c_str());
    // An ASSERT inside a lambda returns from that lambda only, so a failed write is reported but
    // the case still runs on.
    auto withLabels = [&](Dataset *ds) { ASSERT_EQ(addRowLabels(ds, "id", labels.data(), nullptr), 1); };
    auto intColumn = [&](Dataset *ds) { ASSERT_EQ(addIntColumn(ds, "a", ints.data(), 0), 1); };

    const Case cases[] = {
        {"labels and columns",
         [&](Dataset *ds) {
             intColumn(ds);
             withLabels(ds);
         },
         nullptr,
         rows,
         nullptr,
         rows,
         {}},
        // Without labels a reopen has 0 rows; the reader counts the columns.
        {"no labels", [&](Dataset *ds) { intColumn(ds); }, nullptr, 0, nullptr, rows, {}},
        {"no labels, a boolean column and an int column",
         [&](Dataset *ds) {
             // The byte of bits would allow up to 8 rows; the 32 bytes of ints, at 4 a row, settle
             // the count at 8.
             ASSERT_EQ(addBoolColumn(ds, "b", bits.data(), 0), 1);
             intColumn(ds);
         },
         nullptr,
         0,
         nullptr,
         rows,
         {}},
        // One byte of bits holds up to 8 rows.
        {"no labels and only a boolean column",
         [&](Dataset *ds) { ASSERT_EQ(addBoolColumn(ds, "b", bits.data(), 0), 1); },
         nullptr,
         0,
         nullptr,
         8,
         {}},
        {"labels that outrun the columns",
         [&](Dataset *ds) {
             // The SQL then doubles the 8 labels to 16. Sixteen ints need 64 bytes and the column
             // has 32, so the reopen refuses.
             intColumn(ds);
             withLabels(ds);
         },
         "INSERT INTO row_data (label) SELECT label FROM row_data;",
         -1,
         "row_data holds 16 rows but column \"a\" holds 32 bytes, too few for 16",
         16,
         {"a"}},
        // A second call appends labels, as the header says.
        {"labels written twice",
         [&](Dataset *ds) {
             intColumn(ds);
             withLabels(ds);
             withLabels(ds);
         },
         nullptr,
         -1,
         "row_data holds 16 rows but column \"a\" holds 32 bytes, too few for 16",
         16,
         {"a"}},
        {"columns that outrun the labels",
         [&](Dataset *ds) {
             intColumn(ds);
             // The callback returns 0 at index 2, which ends the labels after three and makes the
             // call return 0. Three rows need 12 bytes of ints: the reopen accepts the 32 there
             // are, while the reader wants the exact size and refuses the column.
             ASSERT_EQ(addRowLabels(ds, "id", labels.data(), [](int32_t i) { return i == 2 ? 0 : 1; }), 0);
         },
         nullptr,
         3,
         nullptr,
         3,
         {"a"}},
        {"no labels and columns of two counts",
         [&](Dataset *ds) {
             // The SQL cuts "c" to 12 bytes, which is 3 rows against the 8 of "a". The reader
             // stays with 8 and fails "c" alone.
             intColumn(ds);
             ASSERT_EQ(addIntColumn(ds, "c", ints.data(), 0), 1);
         },
         "UPDATE col_data SET data = substr(data, 1, 12) WHERE name = 'c';",
         0,
         nullptr,
         rows,
         {"c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        Dataset *ds = startDataset(file.c_str(), "rows", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        c.write(ds);
        endDataset(ds, 0);
        if (c.damage != nullptr) exec(file, c.damage);
        // Drops whatever the writing reported, so that the comparisons below see the reopen's
        // messages alone.
        messages.clear();
        // Kept to show that a refused reopen leaves the file byte for byte as it was.
        const std::string before = fileBytes(file);

        strov_error error;
        strov_file *read = strov_open(file.c_str(), &error);
        ASSERT_NE(read, nullptr) << error.message;
        EXPECT_EQ(strov_row_count(read), c.readerRows);
        expectReads(read, c.unreadable);
        strov_close(read);
        expectVerifyNames(file, c.unreadable);

        ds = reopenDataset(file.c_str(), collectMessage);
        if (c.reopenRows < 0) {
            EXPECT_EQ(ds, nullptr);
            EXPECT_EQ(messages, std::vector<std::string>{c.refusal});
            EXPECT_EQ(fileBytes(file), before);
            // A dataset returned against expectation is rolled back before the next case starts on
            // the same path.
            if (ds != nullptr) rollback(ds);
            continue;
        }
        ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(ds->rowCount, c.reopenRows);
        // The host's arrays hold exactly the rows the reopen took.
        const size_t n = static_cast<size_t>(c.reopenRows);
        std::vector<int32_t> appended(n);
        for (size_t i = 0; i < n; i++) appended[i] = static_cast<int32_t>(3 * i);
        // Rounds up to whole bytes: 8 rows and 3 rows both take 1, 0 rows take none. With 3 rows
        // the byte is still expected back whole, unused bits included.
        std::vector<unsigned char> flags((n + 7) / 8, 0x3c);
        GuardedBytes guardedInts(appended.data(), appended.size() * 4);
        GuardedBytes guardedFlags(flags.data(), flags.size());
        EXPECT_EQ(addIntColumn(ds, "appended", guardedInts.as<int32_t>(), 0), 1);
        EXPECT_EQ(addBoolColumn(ds, "appended bits", guardedFlags.as<unsigned char>(), 0), 1);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name LIKE 'appended%' ORDER BY id"),
                  (Rows{{blob(bytesOf(appended))}, {blob(bytesOf(flags))}}));

        // The reader's count stays; appended columns of another count are
        // named, each alone.
        read = strov_open(file.c_str(), &error);
        ASSERT_NE(read, nullptr) << error.message;
        EXPECT_EQ(strov_row_count(read), c.readerRows);
        std::vector<std::string> unreadable = c.unreadable;
        // At 0 rows against 8, the ints have 0 bytes for 32 and the bits 0 for 1, so both are
        // named. Counts such as 5 and 8 share one byte of bits, and then the ints alone would be.
        if (c.reopenRows != c.readerRows) {
            unreadable.push_back("appended");
            if ((c.reopenRows + 7) / 8 != (c.readerRows + 7) / 8) unreadable.push_back("appended bits");
        }
        expectReads(read, unreadable);
        strov_close(read);
        expectVerifyNames(file, unreadable);
    }
}

// A file without labels, reopened with 0 rows and given its labels then: the
// header is written, no row. The reader counts the column, reads it, and
// refuses the labels alone; verify names them. Booleans alone hold the most
// rows their bytes allow, which verify notes.
TEST(RowCount, LabelsOfNoRowsOnAFileOfColumnsFailAlone)
{
    TempDir dir;
    const std::string file = dir.path("rows.strov");
    std::vector<int32_t> ints(rows, 5);
    messages.clear();
    Dataset *ds = startDataset(file.c_str(), "rows", rows, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "a", ints.data(), 0), 1);
    endDataset(ds, 0);
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->rowCount, 0);
    // There are no rows, so the labels argument has no element that could be read.
    GuardedBytes none(0);
    ASSERT_EQ(addRowLabels(ds, "id", none.as<const char *>(), nullptr), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());

    strov_error error;
    strov_file *read = strov_open(file.c_str(), &error);
    ASSERT_NE(read, nullptr) << error.message;
    EXPECT_EQ(strov_row_count(read), rows);
    EXPECT_EQ(strov_has_labels(read), 1);
    expectReads(read, {});
    EXPECT_EQ(strov_load_labels(read), STROV_ERROR_CORRUPT);
    // The handle's error text starts with the file's path; the finding compared further down has
    // the same words without it.
    EXPECT_EQ(std::string(strov_last_error(read)), file + ": row_data holds 0 rows, the columns hold 8");
    strov_close(read);
    read = strov_open_for_verify(file.c_str(), &error);
    ASSERT_NE(read, nullptr) << error.message;
    EXPECT_EQ(strov_verify(read), STROV_ERROR_CORRUPT);
    std::vector<std::string> problems;
    // Gathers problems of every kind, not just those about columns, so the comparison proves the
    // labels are the sole one.
    for (int64_t i = 0; i < strov_finding_count(read); ++i)
        if (strov_finding_at(read, i)->severity == 2) problems.push_back(strov_finding_at(read, i)->text);
    strov_close(read);
    EXPECT_EQ(problems, std::vector<std::string>{"row_data holds 0 rows, the columns hold 8"});

    // Nine rows need two bytes, and two bytes can hold 16, so the reader reports 16 for a file
    // written with 9.
    std::vector<unsigned char> bits(2, 0x5a);
    ds = startDataset(file.c_str(), "bits", 9, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addBoolColumn(ds, "b", bits.data(), 0), 1);
    endDataset(ds, 0);
    read = strov_open_for_verify(file.c_str(), &error);
    ASSERT_NE(read, nullptr) << error.message;
    EXPECT_EQ(strov_row_count(read), 16);
    // The inexact count is a note of severity 1, not a problem, so verify still returns STROV_OK.
    EXPECT_EQ(strov_verify(read), STROV_OK) << strov_last_error(read);
    std::vector<std::string> notes;
    for (int64_t i = 0; i < strov_finding_count(read); ++i)
        if (strov_finding_at(read, i)->severity == 1) notes.push_back(strov_finding_at(read, i)->text);
    strov_close(read);
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "row count 16: the most rows the bit-packed and 2-bit columns can hold; no column tells the "
                        "count exactly"),
              notes.end());
}
