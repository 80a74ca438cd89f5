/* String tables as a file may store them, handed out one string at a time
   and as one block: every string must come back exact, whatever the shape
   of the table (many empty strings, long and short ones mixed, bytes after
   the last NUL). The expected strings are split from the stored bytes here,
   independently of the reader. */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <string>
#include <vector>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

// The reader counts columns from 0 and col_data ids from 1, so column 4 is row id 5. The SQL in
// these tests uses the id, the strov_ calls the index.
const int64_t stringColumn = 4; // "colour" of writeV3, col_data id 5

/* Stores value as the string table of col_data row id. */
void setStringTable(const std::string &path, int id, const std::string &value)
{
    sqlite3 *db = nullptr;
    // An ASSERT leaves only this helper, not the test that called it, so the caller has to check
    // for itself that the table was stored.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE col_data SET string_values = ?1 WHERE id = ?2;", -1, &statement, nullptr),
              SQLITE_OK);
    // Binding with an explicit size keeps NUL bytes inside the value, and a blob is stored
    // unconverted whatever type the column declares. SQLITE_TRANSIENT makes SQLite take its own
    // copy.
    sqlite3_bind_blob64(statement, 1, value.data(), value.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, id);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so this alone does not prove that
    // row id exists.
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Appends whole std::string objects, so a text holding NUL bytes is repeated in full; a C string
// would stop at the first one.
std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// what describes the case and also becomes the test's name, so two cases must not differ in
// punctuation alone. stored holds the exact bytes of the table, NULs included.
struct TableCase {
    const char *what;
    std::string stored;
};

std::vector<TableCase> tableCases()
{
    // The reader keeps a start per string where that costs no more than the
    // table (about 4 bytes a string or more), else anchors: the cases take
    // both ways.
    std::string numbered, digits;
    // Adding the char '\0' appends a real NUL, where adding the literal "\0" would append nothing.
    // The numbers take 108890 bytes for 20000 strings, about 5.4 each, which is over the 4-byte
    // mark; the one-digit strings take 2 bytes each and fall under it.
    for (int i = 0; i < 20000; ++i) numbered += std::to_string(i) + '\0';
    for (int i = 0; i < 20000; ++i) digits += std::to_string(i % 10) + '\0';
    // 65072 strings in 170372 bytes, about 2.6 a string, so the average stays under 4 although one
    // string alone has 100000 bytes. Look-ups thus have to cross long stretches of empty strings
    // and one huge string within the same table.
    std::string uneven = repeated(std::string(1, '\0'), 60000) + std::string(100000, 'x') + '\0' +
                         repeated(std::string("y\0", 2), 5000) + std::string(300, 'z') + '\0' +
                         repeated(std::string(1, '\0'), 70);
    std::string longTexts;
    // Lengths run from 40 to 46 in a cycle of 7 and letters in a cycle of 26, so neighbouring
    // strings differ and a look-up that is off by one shows.
    for (int i = 0; i < 5000; ++i) longTexts += std::string(40 + i % 7, static_cast<char>('a' + i % 26)) + '\0';
    return {
        {"three texts, one empty", std::string("a\0\0bc\0", 6)},
        {"no strings", ""},
        {"one empty string", std::string(1, '\0')},
        {"bytes after the last NUL", std::string("a\0bc", 4)},
        {"no NUL at all", "abc"},
        {"10000 empty strings", std::string(10000, '\0')},
        {"20000 numbers", numbered},
        {"20000 one-digit strings", digits},
        {"empty, long and short strings mixed", uneven},
        {"5000 strings of 40 bytes or more", longTexts},
    };
}

class StringTables : public ::testing::TestWithParam<TableCase> {};

} // namespace

// Replaces one table in a file from the writer, then compares three views of it with a split made
// here: string by string, as one block, and by offsets. A second reader checks what verify says of
// bytes after the last NUL.
TEST_P(StringTables, EveryStringExactOneByOneAndAsOneBlock)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    const TableCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.path("tables.strov");
    writeV3(path);
    setStringTable(path, static_cast<int>(stringColumn + 1), c.stored);
    // Reads the row back to prove that the helper stored these very bytes as a blob, since a
    // failure inside it would not have stopped this test.
    ASSERT_EQ(query(path, "SELECT string_values FROM col_data WHERE id = 5;"), Rows({{blob(c.stored)}}));

    // A string counts only once its NUL is found. For "a\0bc" the NUL at index 1 yields "a" and
    // moves start to 2; "bc" is never closed, so one string is expected.
    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t i = 0; i < c.stored.size(); ++i)
        if (c.stored[i] == '\0') {
            expected.push_back(c.stored.substr(start, i - start));
            start = i + 1;
        }
    // start is now just past the last NUL, so block is the table without any unclosed tail: the
    // first 2 bytes of "a\0bc", and nothing where there is no NUL.
    const std::string block = c.stored.substr(0, start);

    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    ASSERT_EQ(strov_column_has_string_table(file, stringColumn), 1);
    ASSERT_EQ(strov_column_string_count(file, stringColumn), static_cast<int64_t>(expected.size()));
    // Backwards first, then forwards: no look-up may depend on the one before.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < expected.size(); ++i) {
            const size_t k = pass == 0 ? expected.size() - 1 - i : i;
            // 99 is a marker: a call that left length alone would give a wrong string here, or
            // fail the check for 0 further down.
            size_t length = 99;
            const char *text = strov_column_string(file, stringColumn, static_cast<int64_t>(k), &length);
            ASSERT_NE(text, nullptr) << "string " << k;
            ASSERT_EQ(std::string(text, length), expected[k]) << "string " << k;
            // The byte after the string is readable and NUL, so a caller may use the pointer as a
            // C string, as long as the string holds no NUL itself.
            ASSERT_EQ(text[length], '\0') << "string " << k;
        }
    size_t length = 99;
    // The index equal to the count is the first one out of range. It and -1 give null, and the
    // length is set to 0 rather than left as it was.
    EXPECT_EQ(strov_column_string(file, stringColumn, static_cast<int64_t>(expected.size()), &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(strov_column_string(file, stringColumn, -1, &length), nullptr);

    const char *bytes = nullptr;
    size_t size = 99;
    ASSERT_EQ(strov_column_strings(file, stringColumn, &bytes, &size), 1);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size), block);
    // Both outputs may be null; the call then only tells whether there is a table.
    EXPECT_EQ(strov_column_strings(file, stringColumn, nullptr, nullptr), 1);

    // The offsets split the same block, each string followed by its NUL.
    const int64_t *offsets = nullptr;
    ASSERT_EQ(strov_column_string_offsets(file, stringColumn, &offsets), STROV_OK) << strov_last_error(file);
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(offsets[0], 0);
    for (size_t k = 0; k < expected.size(); ++k) {
        // There is one more offset than strings, and each distance includes the NUL, hence the -
        // 1. For "a\0\0bc\0" the offsets are 0, 2, 3, 6: string 1 has 3 - 2 - 1 = 0 bytes and
        // string 2 has 6 - 3 - 1 = 2.
        ASSERT_EQ(std::string(bytes + offsets[k], static_cast<size_t>(offsets[k + 1] - offsets[k] - 1)), expected[k])
            << "string " << k;
        ASSERT_EQ(bytes[offsets[k + 1] - 1], '\0') << "string " << k;
    }
    EXPECT_EQ(offsets[expected.size()], static_cast<int64_t>(size));
    const int64_t *again = nullptr;
    ASSERT_EQ(strov_column_string_offsets(file, stringColumn, &again), STROV_OK);
    // Compares the pointers, not the numbers: a second call must hand out the same array.
    EXPECT_EQ(again, offsets) << "kept, not worked out again";

    Reader verified(path, true);
    ASSERT_TRUE(verified);
    strov_verify(verified);
    const std::string findings = findingsOf(verified);
    // Both sides are bools, so the finding must appear exactly when a tail follows the last NUL,
    // and must be absent otherwise. The result of strov_verify is left unchecked, as only this
    // finding matters here.
    EXPECT_EQ(findings.find("does not end with a NUL byte") != std::string::npos, start != c.stored.size()) << findings;
}

INSTANTIATE_TEST_SUITE_P(Shapes, StringTables, ::testing::ValuesIn(tableCases()),
                         [](const ::testing::TestParamInfo<TableCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique: "no NUL at all" becomes
                             // "no_NUL_at_all". The cast is needed because isalnum is undefined
                             // for negative char values.
                             std::string name;
                             for (const char *p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(StringTable, WholeTableOfColumnsWithoutOne)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("plain.strov");
    writeV3(path);
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    // Ordered by id, so that result row k is the reader's column k.
    const Rows stored = query(path, "SELECT string_values FROM col_data ORDER BY id;");
    ASSERT_EQ(stored.size(), static_cast<size_t>(strov_column_count(file)));
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        SCOPED_TRACE(k);
        const char *bytes = "not set";
        size_t size = 99;
        const int has = strov_column_strings(file, k, &bytes, &size);
        EXPECT_EQ(has, strov_column_has_string_table(file, k));
        const int64_t *offsets = nullptr;
        EXPECT_EQ(strov_column_string_offsets(file, k, &offsets), STROV_OK) << strov_last_error(file);
        // A NULL in string_values means no table. That is not an error for the offsets call: it
        // returns STROV_OK with a null pointer, so callers must test the pointer too.
        if (stored[static_cast<size_t>(k)][0].type == SQLITE_NULL) {
            EXPECT_EQ(has, 0);
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(offsets, nullptr);
        } else {
            EXPECT_EQ(has, 1);
            // Compares with the whole stored value, which holds only because the writer ends each
            // table with a NUL; an unclosed tail would be missing from the block.
            EXPECT_EQ(std::string(bytes, size), stored[static_cast<size_t>(k)][0].bytes);
            ASSERT_NE(offsets, nullptr);
            EXPECT_EQ(offsets[strov_column_string_count(file, k)], static_cast<int64_t>(size));
        }
    }
    const int64_t *offsets = nullptr;
    EXPECT_EQ(strov_column_string_offsets(file, strov_column_count(file), &offsets), STROV_ERROR_RANGE);
    EXPECT_EQ(strov_column_string_offsets(file, -1, &offsets), STROV_ERROR_RANGE);
    // Neither out-of-range call may have set the pointer.
    EXPECT_EQ(offsets, nullptr);
    EXPECT_EQ(strov_column_string_offsets(file, stringColumn, nullptr), STROV_ERROR_MISUSE);
    EXPECT_EQ(strov_column_string_offsets(nullptr, stringColumn, &offsets), STROV_ERROR_MISUSE);
    const char *bytes = "not set";
    size_t size = 99;
    EXPECT_EQ(strov_column_strings(file, strov_column_count(file), &bytes, &size), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(strov_column_strings(nullptr, 0, &bytes, &size), 0);
}

/* A string table is read at its first use, not at the open: when reading
   it fails then, each call says so in its own way and strov_last_error
   tells why; the next call reads it again. */
TEST(StringTable, ReadingItFailsAtFirstUseAndIsTriedAgain)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("changed.strov");
    writeV3(path);
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    // After the open, the table becomes a value no table is stored as.
    exec(path, "UPDATE col_data SET string_values = 5 WHERE id = 5;");
    // The part after the colon is SQLite's own message for opening a blob handle on an integer
    // value.
    const std::string why = "reading col_data: cannot open value of type integer";
    EXPECT_EQ(strov_column_has_string_table(file, stringColumn), 1) << "as the open saw it";
    // A count has no room for an error code: 0 may mean an empty table or a failed read, and only
    // strov_last_error tells them apart.
    EXPECT_EQ(strov_column_string_count(file, stringColumn), 0);
    EXPECT_NE(std::string(strov_last_error(file)).find(why), std::string::npos) << strov_last_error(file);
    size_t length = 99;
    EXPECT_EQ(strov_column_string(file, stringColumn, 0, &length), nullptr);
    EXPECT_EQ(length, 0u);
    const char *bytes = "not set";
    size_t size = 99;
    EXPECT_EQ(strov_column_strings(file, stringColumn, &bytes, &size), 0);
    EXPECT_EQ(bytes, nullptr);
    const int64_t *offsets = nullptr;
    EXPECT_EQ(strov_column_string_offsets(file, stringColumn, &offsets), STROV_ERROR_CORRUPT);
    EXPECT_EQ(offsets, nullptr);
    std::vector<int32_t> codes(rows);
    // Codes are checked against the string table, so the column cannot be read without it although
    // its codes are unchanged.
    EXPECT_EQ(strov_read_column(file, stringColumn, codes.data(), 4 * codes.size()), STROV_ERROR_CORRUPT);
    EXPECT_NE(std::string(strov_last_error(file)).find(why), std::string::npos) << strov_last_error(file);
    // Three rows from row 2 on, at 4 bytes a code, fill the 12 bytes given.
    EXPECT_EQ(strov_read_column_rows(file, stringColumn, 2, 3, codes.data(), 12), STROV_ERROR_CORRUPT);
    EXPECT_EQ(strov_read_column_rows(file, stringColumn, 2, 0, codes.data(), 0), STROV_OK)
        << "no code to check, so no table to read";

    exec(path, "UPDATE col_data SET string_values = X'72656400006772C3BC6E00' WHERE id = 5;");
    EXPECT_EQ(strov_column_string_count(file, stringColumn), 3);
    ASSERT_EQ(strov_column_string_offsets(file, stringColumn, &offsets), STROV_OK);
    // Three strings need four offsets. The 00 bytes stand at positions 3, 4 and 10 of the 11, so
    // the strings after the first start at 4 and 5, and the last offset is 11. The same reader
    // sees the new table without being opened again.
    EXPECT_EQ(std::vector<int64_t>(offsets, offsets + 4), std::vector<int64_t>({0, 4, 5, 11}));
    EXPECT_EQ(strov_read_column(file, stringColumn, codes.data(), 4 * codes.size()), STROV_OK)
        << strov_last_error(file);
    EXPECT_EQ(codes, data().codes);
}
