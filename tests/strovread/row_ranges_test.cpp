/* Row ranges of columns and of labels: each range of every kind and version
   gives exactly that slice of the whole column (or of strov_labels), and of
   what the stored bytes mean, worked out here from the blobs themselves;
   only the codes of the range are checked; a range past the rows or a
   buffer too small is refused without a byte written. */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_files.h"

using namespace readertest;
using namespace strovtest;

namespace {

// first counts rows from 0, so the last of nine rows is 8; code is what the reader must return for
// the range, a success or a refusal.
struct Range {
    const char *what;
    int64_t first;
    int64_t count;
    int code;
};

/* Over the nine rows of the writers' files: bit-packed bytes hold rows 0-7
   and 8, 2-bit bytes rows 0-3, 4-7 and 8. */
const Range smallRanges[] = {
    {"nothing at the start", 0, 0, STROV_OK},
    {"nothing at the end", rows, 0, STROV_OK},
    {"the first row", 0, 1, STROV_OK},
    {"the last row", rows - 1, 1, STROV_OK},
    {"across a byte of bits", 7, 2, STROV_OK},
    {"across a byte of 2-bit codes", 3, 2, STROV_OK},
    {"within one byte, not at its start", 1, 3, STROV_OK},
    {"from the second row to the end", 1, rows - 1, STROV_OK},
    {"the middle", 2, 5, STROV_OK},
    {"every row", 0, rows, STROV_OK},
    {"one past the end", rows - 1, 2, STROV_ERROR_RANGE},
    {"starting past the end", rows + 1, 0, STROV_ERROR_RANGE},
    {"a negative first row", -1, 1, STROV_ERROR_RANGE},
    {"a negative count", 0, -1, STROV_ERROR_RANGE},
    {"a count that overflows the end", 1, std::numeric_limits<int64_t>::max(), STROV_ERROR_RANGE},
};

/* The whole column as strov_read_column gives it. */
std::string wholeColumn(strov_file *file, int64_t k)
{
    // The buffer is sized by the reader's own decoded size; the callers then hold that size
    // against element size times rows before they cut slices from it.
    std::string whole(strov_column_decoded_size(file, k), '\0');
    EXPECT_EQ(strov_read_column(file, k, &whole[0], whole.size()), STROV_OK) << strov_last_error(file);
    return whole;
}

/* Rows of column k into a buffer with guard bytes after the range; checks
   that none is written and returns the range's bytes (empty on failure). */
int readRange(strov_file *file, int64_t k, int64_t first, int64_t count, std::string &out)
{
    const size_t element = strov_column_element_size(file, k);
    // Negative and huge counts get a size of 0, so the test never multiplies or allocates them. A
    // range that only runs past the end, such as 2 rows from row 8, still gets room for both rows,
    // so its refusal must come from the row check and not from a short buffer.
    const size_t size = count > 0 && count < (1 << 30) ? static_cast<size_t>(count) * element : 0;
    // The reader is told of size bytes only; the 16 that follow are real memory, so an overrun
    // shows up as a changed byte and does not corrupt the heap.
    std::string buffer(size + 16, '\x55');
    const int rc = strov_read_column_rows(file, k, first, count, &buffer[0], size);
    EXPECT_EQ(buffer.substr(size), std::string(16, '\x55')) << "wrote past the range";
    out = rc == STROV_OK ? buffer.substr(0, size) : std::string();
    return rc;
}

class SmallRanges : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!haveVersion(GetParam())) GTEST_SKIP() << "no version-" << GetParam() << " library on this processor";
        path = dir.path("ranges.strov");
        writeVersion(GetParam(), path);
    }
    TempDir dir;
    std::string path;
};

} // namespace

// The whole column, read once, is the yardstick: a range of count rows from first must equal count
// * element bytes of it from first * element. With 4-byte elements, 5 rows from row 2 are the 20
// bytes from byte 8.
TEST_P(SmallRanges, EveryKindGivesTheSliceOfTheWholeColumn)
{
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        SCOPED_TRACE(strov_column_name(file, k, nullptr));
        const size_t element = strov_column_element_size(file, k);
        // The short-buffer check below passes buffer.size() - 1, which would wrap around to a huge
        // size if an element had no bytes.
        ASSERT_GT(element, 0u);
        const std::string whole = wholeColumn(file, k);
        // Has to hold before slices are cut: substr throws when it starts past the end and
        // silently shortens when it runs past it.
        ASSERT_EQ(whole.size(), element * rows);
        for (const Range &r : smallRanges) {
            SCOPED_TRACE(r.what);
            std::string got;
            ASSERT_EQ(readRange(file, k, r.first, r.count, got), r.code) << strov_last_error(file);
            if (r.code == STROV_OK)
                EXPECT_EQ(got,
                          whole.substr(static_cast<size_t>(r.first) * element, static_cast<size_t>(r.count) * element));
            else
                EXPECT_NE(std::string(strov_last_error(file)).find("are not within the file's 9 rows"),
                          std::string::npos)
                    << strov_last_error(file);
            // Empty ranges are left out because they have no byte to take away. Otherwise the
            // buffer is offered one byte short, so one row of 4 bytes comes with a size of 3 and
            // must be refused whole, not filled in part.
            if (r.code == STROV_OK && r.count > 0) {
                std::string buffer(static_cast<size_t>(r.count) * element, '\x55');
                EXPECT_EQ(strov_read_column_rows(file, k, r.first, r.count, &buffer[0], buffer.size() - 1),
                          STROV_ERROR_RANGE);
                EXPECT_EQ(buffer, std::string(buffer.size(), '\x55')) << "a refused read wrote";
                // A null buffer with a large enough size is a misuse by the caller, a different
                // code from the one for a buffer that is too small.
                EXPECT_EQ(strov_read_column_rows(file, k, r.first, r.count, nullptr, buffer.size()),
                          STROV_ERROR_MISUSE);
            }
        }
        // With no rows asked for there is nothing to write, so a null buffer is accepted.
        EXPECT_EQ(strov_read_column_rows(file, k, 0, 0, nullptr, 0), STROV_OK);
    }
    // An element size of 0 is the only sign of a column that does not exist or a null file, as
    // this call returns no error code; the loop above showed that real columns give more than 0.
    EXPECT_EQ(strov_column_element_size(file, strov_column_count(file)), 0u);
    EXPECT_EQ(strov_column_element_size(file, -1), 0u);
    EXPECT_EQ(strov_column_element_size(nullptr, 0), 0u);
    // The column index is checked even when no rows are asked for: the same empty read that
    // succeeds on a real column is refused here.
    EXPECT_EQ(strov_read_column_rows(file, strov_column_count(file), 0, 0, nullptr, 0), STROV_ERROR_RANGE);
    EXPECT_EQ(strov_read_column_rows(nullptr, 0, 0, 0, nullptr, 0), STROV_ERROR_MISUSE);
}

INSTANTIATE_TEST_SUITE_P(Versions, SmallRanges, ::testing::Values(3, 2, 1));

namespace {

/* The type codes of the format, for decoding the blobs here. */
enum class Layout { bits, bytes, words, fixed4, fixed8, codes, str4 };

// The same number means different things by version: type 5 is Str4 in version 1 but string codes
// in versions 2 and 3, and type 1 is packed words in one and packed bits in the others. Types not
// listed are read as 4-byte elements.
Layout layoutOf(int version, int64_t type, int64_t dataBytes, int64_t n)
{
    if (version == 1) {
        switch (type) {
            case 0:
                return Layout::bytes;
            case 1:
                return Layout::words;
            case 3:
                return Layout::fixed8;
            case 4:
                return Layout::codes;
            case 5:
                return Layout::str4;
            default:
                return Layout::fixed4;
        }
    }
    // The length outranks the type here, so a version-2 column of type 3 is fixed8 at 8 * n bytes
    // and fixed4 at 4 * n. String codes also take 4 * n bytes and come out as fixed4, which does
    // no harm because decodeHere copies both alike.
    if (version == 2 && dataBytes == 4 * n) return Layout::fixed4; // floats in any column
    switch (type) {
        case 1:
            return Layout::bits;
        case 3:
            return Layout::fixed8;
        case 5:
            return Layout::codes;
        case 21:
            return Layout::str4;
        default:
            return Layout::fixed4;
    }
}

/* What the README says row i of a blob is, one decoded element per row. */
std::string decodeHere(Layout layout, const std::string &blob, int64_t n)
{
    // Packed rows start at the lowest bit of a byte. Row 10 of a bit column is bit 2 of byte 1;
    // row 5 of a Str4 column is bits 2 and 3 of byte 1. Words share the code for bits, since
    // counting bits byte by byte gives the same place in little-endian words.
    std::string out;
    for (int64_t i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i);
        switch (layout) {
            case Layout::bits:
            case Layout::words:
                out += static_cast<char>((static_cast<unsigned char>(blob[at / 8]) >> (at % 8)) & 1);
                break;
            case Layout::bytes:
                // Any byte other than 0 counts as true and decodes to 1, so a stored 200 gives 1.
                out += static_cast<char>(blob[at] != 0);
                break;
            case Layout::str4:
                out += static_cast<char>((static_cast<unsigned char>(blob[at / 4]) >> (2 * (at % 4))) & 3);
                break;
            case Layout::fixed8:
                out += blob.substr(8 * at, 8);
                break;
            // Covers 4-byte numbers and string codes; the codes are copied unchanged, the missing
            // one included.
            default:
                out += blob.substr(4 * at, 4);
        }
    }
    return out;
}

/* The file grown to n rows: every column's data replaced by random bytes
   of the length its kind needs (string codes within the table of 3, a
   missing one now and then; version-1 packed words with a word to spare;
   in version 2, the double column holding floats), and labels for the new
   rows. Returns the blobs, in column order. */
std::vector<std::string> grow(const std::string &path, int version, int64_t n)
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The ids and types are gathered before any update, so the SELECT is finished by the time its
    // table is changed.
    std::vector<std::pair<int64_t, int64_t>> columns; // id, type
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, type FROM col_data ORDER BY id;", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        columns.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)});
    sqlite3_finalize(statement);
    // A fixed seed per version gives the same bytes on each run, so a failure can be repeated. All
    // columns draw from this one sequence, so adding or reordering columns changes the data of the
    // later ones.
    std::mt19937 random(static_cast<unsigned>(version));
    std::vector<std::string> blobs;
    sqlite3_prepare_v2(db, "UPDATE col_data SET data = ?1 WHERE id = ?2;", -1, &statement, nullptr);
    for (const auto &column : columns) {
        const int64_t type = column.second;
        const bool floats = version == 2 && type == 3;
        // No blob exists yet, so 0 is passed as its length; that never equals 4 * n, and the
        // layout follows from the type alone. The floats of version 2 have to be picked by hand
        // for the same reason.
        Layout layout = floats ? Layout::fixed4 : layoutOf(version, type, 0, n);
        const size_t rowsHere = static_cast<size_t>(n);
        size_t length = 0;
        switch (layout) {
            case Layout::bits:
                // Rounded up to whole bytes: 200003 rows take 25001 bytes, whose last 5 bits
                // belong to no row.
                length = (rowsHere + 7) / 8;
                break;
            case Layout::words:
                // 200003 rows fill 6251 words of 32 bits, rounded up; the spare one makes 6252
                // words, or 25008 bytes, so the blob is longer than its rows need and the reader
                // must ignore the rest.
                length = 4 * ((rowsHere + 31) / 32 + 1);
                break;
            case Layout::bytes:
                length = rowsHere;
                break;
            case Layout::str4:
                // Four rows to a byte, rounded up: 200003 rows take 50001 bytes.
                length = (rowsHere + 3) / 4;
                break;
            case Layout::fixed8:
                length = 8 * rowsHere;
                break;
            default:
                length = 4 * rowsHere;
        }
        std::string blob(length, '\0');
        // The bits past the last row and the spare word become random too, so a reader that let
        // them into its result would be caught.
        for (char &c : blob) c = static_cast<char>(random());
        // Random bytes would nearly always be codes outside the table, which the reader refuses,
        // so each is replaced by 0, 1 or 2. About one in 50 becomes the least int32, the mark of a
        // missing string.
        if (layout == Layout::codes)
            for (size_t i = 0; i < rowsHere; ++i) {
                const int32_t code =
                    random() % 50 == 0 ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(random() % 3);
                std::memcpy(&blob[4 * i], &code, 4);
            }
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on
        // blob, which goes out of scope at the end of each turn.
        sqlite3_bind_blob64(statement, 1, blob.data(), blob.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, column.first);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
        // The statement must be reset before it can take the bindings of the next column.
        sqlite3_reset(statement);
        blobs.push_back(blob);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Adds ids 10 to n and leaves the first nine labels as written. The first new row is inserted
    // without a look at n, so n must be greater than rows. Ids divisible by 7 get a NULL label,
    // the others an L and the id, such as L10.
    exec(path, "WITH RECURSIVE r(x) AS (SELECT " + std::to_string(rows + 1) +
                   " UNION ALL SELECT x + 1 FROM r WHERE x < " + std::to_string(n) +
                   ") INSERT INTO row_data (id, label) SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'L' || x END "
                   "FROM r;");
    return blobs;
}

/* Not a multiple of 8 or 4; the packed bytes of booleans and Str4 codes
   span more than one of the reader's blocks of 16384 bytes. */
const int64_t bigRows = 200003;

// 16384 bytes hold 131072 rows of bits or 65536 rows of 2-bit codes, so the two short ranges start
// 3 rows before such an edge and end after it. The ranges from rows 130002 and 65535 start inside
// a packed byte, at bits 2 and 7, and so need shifting over a long stretch.
const Range bigRanges[] = {
    {"every row", 0, bigRows, STROV_OK},
    {"all but the first three", 3, bigRows - 3, STROV_OK},
    {"the last row", bigRows - 1, 1, STROV_OK},
    {"the last 70001 rows", bigRows - 70001, 70001, STROV_OK},
    {"across 16384 bytes of bits", 131069, 7, STROV_OK},
    {"across 16384 bytes of 2-bit codes", 65533, 5, STROV_OK},
    {"a long range from an odd row", 65535, 100001, STROV_OK},
    {"nothing past the last row", bigRows, 0, STROV_OK},
};

// Has no SetUp: the test checks the version and writes its file itself.
class BigRanges : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(BigRanges, EveryKindGivesWhatTheStoredBytesMean)
{
    const int version = GetParam();
    if (!haveVersion(version)) GTEST_SKIP() << "no version-" << version << " library on this processor";
    TempDir dir;
    const std::string path = dir.path("big.strov");
    writeVersion(version, path);
    const std::vector<std::string> blobs = grow(path, version, bigRows);
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    ASSERT_EQ(strov_row_count(file), bigRows);
    ASSERT_EQ(static_cast<size_t>(strov_column_count(file)), blobs.size());
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        SCOPED_TRACE(strov_column_name(file, k, nullptr));
        const std::string &blob = blobs[static_cast<size_t>(k)];
        const std::string expected =
            decodeHere(layoutOf(version, strov_column_type_code(file, k), static_cast<int64_t>(blob.size()), bigRows),
                       blob, bigRows);
        const size_t element = strov_column_element_size(file, k);
        ASSERT_EQ(expected.size(), element * bigRows);
        ASSERT_EQ(wholeColumn(file, k), expected);
        for (const Range &r : bigRanges) {
            SCOPED_TRACE(r.what);
            std::string got;
            ASSERT_EQ(readRange(file, k, r.first, r.count, got), r.code) << strov_last_error(file);
            EXPECT_TRUE(
                got == expected.substr(static_cast<size_t>(r.first) * element, static_cast<size_t>(r.count) * element));
        }
    }
    if (version == 2) {
        EXPECT_EQ(strov_column_kind(file, 3), STROV_KIND_FLOAT32) << "the double column holds floats";
    }
}

/* Each range the first read of a freshly opened file, so that a range far
   into a column (the last row of a double column lies 1.6 MB in) is reached
   by walking the blob's pages there first. */
TEST_P(BigRanges, EachRangeReadFirstIsTheSameSlice)
{
    const int version = GetParam();
    if (!haveVersion(version)) GTEST_SKIP() << "no version-" << version << " library on this processor";
    TempDir dir;
    const std::string path = dir.path("big.strov");
    writeVersion(version, path);
    grow(path, version, bigRows);
    std::vector<std::string> whole;
    {
        Reader file(path);
        ASSERT_TRUE(file) << file.error.message;
        for (int64_t k = 0; k < strov_column_count(file); ++k) whole.push_back(wholeColumn(file, k));
    }
    for (const Range &r : bigRanges) {
        SCOPED_TRACE(r.what);
        Reader file(path);
        ASSERT_TRUE(file) << file.error.message;
        for (int64_t k = 0; k < strov_column_count(file); ++k) {
            SCOPED_TRACE(strov_column_name(file, k, nullptr));
            const size_t element = strov_column_element_size(file, k);
            std::string got;
            ASSERT_EQ(readRange(file, k, r.first, r.count, got), r.code) << strov_last_error(file);
            EXPECT_TRUE(got == whole[static_cast<size_t>(k)].substr(static_cast<size_t>(r.first) * element,
                                                                    static_cast<size_t>(r.count) * element));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, BigRanges, ::testing::Values(3, 2, 1));

namespace {

/* A code damaged in one row: a range that holds the row is refused, naming
   it; one that does not is read. */
struct DamagedCode {
    const char *what;
    int version;
    const char *sql;
    // Counted from 0, while the SQL names the column by id: column 4 is id 5. In the same way
    // first counts rows from 0 and the message from 1, so a first of 6 is row 7.
    int64_t column;
    int64_t first;
    int64_t count;
    const char *message; // null: read
};

// The string codes of the writers are 0 1 2 0 1 missing 0 1 2; row 7 (from 1)
// gets code 99. Their Str4 codes are 0 3 2 1 0 3 2 1 0; with a table of one
// string, only rows 1, 5 and 9 hold a code within it.
const char *const code99 = "UPDATE col_data SET data = "
                           "X'000000000100000002000000000000000100000000000080630000000100000002000000' WHERE id = 5;";
// The table shrinks to the one string "a" while the codes stay as they are, which makes the stored
// codes 1, 2 and 3 fall outside it.
const char *const oneStringTable = "UPDATE col_data SET string_values = X'6100' WHERE id = 6;";
// The same bytes stored as TEXT, so the table's ending NUL sits inside a text value.
const char *const oneStringTableAsText = "UPDATE col_data SET string_values = CAST(X'6100' AS TEXT) WHERE id = 6;";

// The message names the first bad row of the range: rows 5 and 6 hold Str4 codes 0 and 3, so row 6
// is named. Row 5 alone must be read although the other codes in its packed byte, those of rows 6
// to 8, are bad.
const DamagedCode damagedCodes[] = {
    {"string code in the range", 3, code99, 4, 6, 1, "row 7: code 99 is outside its table of 3 strings"},
    {"string code inside a longer range", 3, code99, 4, 2, 7, "row 7: code 99 is outside its table of 3 strings"},
    {"string code before the range", 3, code99, 4, 7, 2, nullptr},
    {"string code after the range", 3, code99, 4, 0, 6, nullptr},
    {"string code, version 2", 2, code99, 4, 5, 2, "row 7: code 99 is outside its table of 3 strings"},
    {"string code, version 2, outside", 2, code99, 4, 0, 5, nullptr},
    {"Str4 code in the range", 3, oneStringTable, 5, 3, 2, "row 4: code 1 is outside its table of 1 strings"},
    {"Str4 code at the range's end", 3, oneStringTable, 5, 4, 2, "row 6: code 3 is outside its table of 1 strings"},
    {"Str4 codes around the range", 3, oneStringTable, 5, 4, 1, nullptr},
    {"Str4 last row alone", 3, oneStringTable, 5, 8, 1, nullptr},
    {"Str4 first row alone", 3, oneStringTable, 5, 0, 1, nullptr},
    {"Str4 table as text, version 2", 2, oneStringTableAsText, 5, 1, 1,
     "row 2: code 3 is outside its table of 1 strings"},
    {"Str4 table as text, version 2, outside", 2, oneStringTableAsText, 5, 8, 1, nullptr},
};

class DamagedCodes : public ::testing::TestWithParam<DamagedCode> {};

} // namespace

TEST_P(DamagedCodes, OnlyTheRangesCodesAreChecked)
{
    const DamagedCode &c = GetParam();
    if (!haveVersion(c.version)) GTEST_SKIP() << "no version-" << c.version << " library on this processor";
    TempDir dir;
    const std::string path = dir.path("damaged.strov");
    writeVersion(c.version, path);
    exec(path, c.sql);
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    std::string whole(strov_column_decoded_size(file, c.column), '\0');
    EXPECT_EQ(strov_read_column(file, c.column, &whole[0], whole.size()), STROV_ERROR_CORRUPT)
        << "the whole column holds the damaged code";
    std::string got;
    const int rc = readRange(file, c.column, c.first, c.count, got);
    if (!c.message) {
        EXPECT_EQ(rc, STROV_OK) << strov_last_error(file);
        const size_t element = strov_column_element_size(file, c.column);
        EXPECT_EQ(got, whole.substr(static_cast<size_t>(c.first) * element, static_cast<size_t>(c.count) * element))
            << "the same codes as the whole column's";
    } else {
        EXPECT_EQ(rc, STROV_ERROR_CORRUPT);
        EXPECT_NE(std::string(strov_last_error(file)).find(c.message), std::string::npos) << strov_last_error(file);
    }
}

// The case texts become test names, which gtest requires to be unique within a suite, so no two
// cases may share one.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedCodes, ::testing::ValuesIn(damagedCodes),
                         [](const ::testing::TestParamInfo<DamagedCode> &info) { return caseName(info.param.what); });

// The string codes are checked a block of 65536 rows at a time as they are
// read: a code damaged in the third block is found at its own row, by the
// whole column and by any range that holds it, and not by one that ends
// before it or starts after it.
TEST(BigRanges, ADamagedCodeInALaterBlockIsFoundAtItsRow)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("big.strov");
    writeVersion(3, path);
    grow(path, 3, bigRows);
    // Row 150001 (from 1) of the string column, id 5, gets code 77.
    exec(path,
         "UPDATE col_data SET data = CAST(substr(data, 1, 600000) || X'4D000000' || substr(data, 600005) AS BLOB) "
         "WHERE id = 5;");
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    const int64_t column = 4;
    ASSERT_EQ(strov_column_kind(file, column), STROV_KIND_STRING);
    const char *const message = "row 150001: code 77 is outside its table of 3 strings";
    std::string whole(strov_column_decoded_size(file, column), '\0');
    EXPECT_EQ(strov_read_column(file, column, &whole[0], whole.size()), STROV_ERROR_CORRUPT);
    EXPECT_NE(std::string(strov_last_error(file)).find(message), std::string::npos) << strov_last_error(file);
    struct Case {
        int64_t first, count;
        bool found;
    } cases[] = {{0, 150000, false},
                 {150001, bigRows - 150001, false},
                 {150000, 1, true},
                 {70000, 80001, true},
                 {131072, 65536, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.count));
        std::string got;
        ASSERT_EQ(readRange(file, column, c.first, c.count, got), c.found ? STROV_ERROR_CORRUPT : STROV_OK)
            << strov_last_error(file);
        if (c.found) {
            EXPECT_NE(std::string(strov_last_error(file)).find(message), std::string::npos) << strov_last_error(file);
        }
    }
}

namespace {

/* The labels of strov_labels from row first, count of them, in the form
   strov_label_rows gives: bytes, offsets from 0, nulls. */
struct LabelSlice {
    std::string bytes;
    // One more than the labels: label i runs from offsets[i] to offsets[i + 1], its closing NUL
    // included.
    std::vector<int64_t> offsets;
    std::string nulls;
    bool operator==(const LabelSlice &other) const
    {
        return bytes == other.bytes && offsets == other.offsets && nulls == other.nulls;
    }
};

// Subtracting the offset of the first label lets a slice from the middle be compared with one read
// on its own. With offsets 0 2 4 8, two labels from row 1 have base 2, offsets 0 2 6 and 6 bytes.
// first + count must not pass the last row, as offsets is read there.
LabelSlice sliceOf(const char *bytes, const int64_t *offsets, const unsigned char *nulls, int64_t first, int64_t count)
{
    LabelSlice s;
    const int64_t base = offsets[first];
    s.bytes.assign(bytes + base, static_cast<size_t>(offsets[first + count] - base));
    for (int64_t i = 0; i <= count; ++i) s.offsets.push_back(offsets[first + i] - base);
    // nulls has one byte per row, mostly zeros, so it is copied by length and not as a C string.
    s.nulls.assign(reinterpret_cast<const char *>(nulls) + first, static_cast<size_t>(count));
    return s;
}

// The second to fourth labels get their special values in the test itself, not from the writers.
const Range labelRanges[] = {
    {"nothing at the start", 0, 0, STROV_OK},
    {"nothing at the end", rows, 0, STROV_OK},
    {"the first label", 0, 1, STROV_OK},
    {"the last label", rows - 1, 1, STROV_OK},
    {"the NULL, empty and NUL-holding labels", 1, 3, STROV_OK},
    {"from the middle to the end", 4, rows - 4, STROV_OK},
    {"every label", 0, rows, STROV_OK},
    {"one past the end", rows - 2, 3, STROV_ERROR_RANGE},
    {"a negative first row", -2, 1, STROV_ERROR_RANGE},
    {"a negative count", 3, -1, STROV_ERROR_RANGE},
    {"a count that overflows the end", 2, std::numeric_limits<int64_t>::max(), STROV_ERROR_RANGE},
};

// Takes over the file written by SmallRanges; a class of its own gives these tests their own suite
// and instantiation.
class LabelRanges : public SmallRanges {};

} // namespace

TEST_P(LabelRanges, EachRangeIsTheSliceOfAllLabels)
{
    exec(path, "UPDATE row_data SET label = NULL WHERE id = 2;"
               "UPDATE row_data SET label = '' WHERE id = 3;"
               "UPDATE row_data SET label = CAST(X'610062' AS TEXT) WHERE id = 4;"
               "UPDATE row_data SET label = CAST(X'C3A900' AS TEXT) WHERE id = 9;");
    Reader whole(path);
    ASSERT_TRUE(whole) << whole.error.message;
    const char *allBytes = nullptr;
    const int64_t *allOffsets = nullptr;
    const unsigned char *allNulls = nullptr;
    ASSERT_EQ(strov_labels(whole, &allBytes, &allOffsets, &allNulls), STROV_OK) << strov_last_error(whole);
    ASSERT_EQ(allNulls[1], 1);
    ASSERT_EQ(allOffsets[4] - allOffsets[3], 4) << "a\\0b and its NUL";
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    // Each range in turn, then again from the last: each one's block takes
    // the place of the one before, longer or shorter.
    std::vector<Range> ranges(std::begin(labelRanges), std::end(labelRanges));
    ranges.insert(ranges.end(), std::rbegin(labelRanges), std::rend(labelRanges));
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.what);
        const char *bytes = "not set";
        const int64_t *offsets = nullptr;
        const unsigned char *nulls = nullptr;
        ASSERT_EQ(strov_label_rows(file, r.first, r.count, &bytes, &offsets, &nulls), r.code) << strov_last_error(file);
        if (r.code != STROV_OK) {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(offsets, nullptr);
            EXPECT_EQ(nulls, nullptr);
            continue;
        }
        ASSERT_NE(bytes, nullptr);
        ASSERT_NE(offsets, nullptr);
        ASSERT_NE(nulls, nullptr);
        EXPECT_TRUE(sliceOf(bytes, offsets, nulls, 0, r.count) ==
                    sliceOf(allBytes, allOffsets, allNulls, r.first, r.count));
        EXPECT_EQ(bytes[offsets[r.count]], '\0') << "the block ends with a NUL";
    }
    // Only the labels asked for are read: the file's own labels stay unread.
    size_t length = 0;
    EXPECT_EQ(strov_label(file, 0, &length), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Versions, LabelRanges, ::testing::Values(3, 2, 1));

namespace {

/* A change another connection commits to row_data after the open (id the
   INTEGER PRIMARY KEY), and what all the labels then are: the file as it is
   now, its ids checked. */
struct LaterChange {
    const char *what;
    const char *sql;
    const char *message; // null: read, with label 9 as below
    const char *lastLabel;
};

const LaterChange laterChanges[] = {
    {"a label changed", "UPDATE row_data SET label = 'changed' WHERE id = 9;", nullptr, "changed"},
    {"the last id moved on, the count kept", "UPDATE row_data SET id = 10 WHERE id = 9;",
     "row_data holds id 10 where id 9 was expected", nullptr},
    {"a row between moved to the end, the count kept", "UPDATE row_data SET id = 10 WHERE id = 5;",
     "row_data holds id 10 where id 9 was expected", nullptr},
    {"the last row gone", "DELETE FROM row_data WHERE id = 9;", "row_data has no row of id 9", nullptr},
};

class LabelsChangedAfterTheOpen : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(LabelsChangedAfterTheOpen, AreReadAsTheFileHoldsThem)
{
    if (!haveVersion(GetParam())) GTEST_SKIP() << "no version-" << GetParam() << " library on this processor";
    for (const LaterChange &c : laterChanges) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.path("later.strov");
        writeVersion(GetParam(), path);
        Reader file(path), ranged(path);
        ASSERT_TRUE(file) << file.error.message;
        ASSERT_TRUE(ranged) << ranged.error.message;
        exec(path, c.sql);
        const char *bytes = nullptr;
        const int64_t *offsets = nullptr;
        const unsigned char *nulls = nullptr;
        // Every label at once, and as the range of every row.
        for (strov_file *reader : {static_cast<strov_file *>(file), static_cast<strov_file *>(ranged)}) {
            const int rc = reader == file ? strov_labels(reader, &bytes, &offsets, &nulls)
                                          : strov_label_rows(reader, 0, rows, &bytes, &offsets, &nulls);
            if (!c.message) {
                ASSERT_EQ(rc, STROV_OK) << strov_last_error(reader);
                EXPECT_EQ(std::string(bytes + offsets[rows - 1]), c.lastLabel);
                EXPECT_EQ(std::string(bytes + offsets[0]), data().labels[0]);
            } else {
                EXPECT_EQ(rc, STROV_ERROR_CORRUPT);
                EXPECT_NE(std::string(strov_last_error(reader)).find(c.message), std::string::npos)
                    << strov_last_error(reader);
                EXPECT_EQ(bytes, nullptr);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, LabelsChangedAfterTheOpen, ::testing::Values(3, 2));

TEST(LabelRows, AFileWithoutLabelsGivesNullPointers)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("bare.strov");
    writeV3Plan(path, {2}, false);
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    ASSERT_EQ(strov_has_labels(file), 0);
    const char *bytes = "not set";
    const int64_t *offsets = nullptr;
    const unsigned char *nulls = nullptr;
    // The call succeeds with nothing to give, so a caller has to look at the pointers and not only
    // at the code.
    EXPECT_EQ(strov_label_rows(file, 0, rows, &bytes, &offsets, &nulls), STROV_OK);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(offsets, nullptr);
    EXPECT_EQ(nulls, nullptr);
    // The range is checked against the nine rows even when there are no labels to read.
    EXPECT_EQ(strov_label_rows(file, 0, rows + 1, &bytes, &offsets, &nulls), STROV_ERROR_RANGE);
    EXPECT_EQ(strov_label_rows(nullptr, 0, 0, &bytes, &offsets, &nulls), STROV_ERROR_MISUSE);
}

namespace {

/* A version-1 row_data whose ids agree in count, least and greatest with
   1 to 9 but hold 4.5 in place of 5 (id is no rowid there): a range that
   holds row 5 (from 1) has no label for it. */
struct IdCase {
    const char *what;
    int64_t first;
    int64_t count;
    const char *message; // null: read
};

// The rows are looked up by id. The row alone asks for id 5 and finds nothing; the rows around it
// ask for ids 4 to 6 and meet 4.5 where 5 is due. Ids 1 to 4 and 6 to 9 leave 4.5 outside and are
// read.
const IdCase idCases[] = {
    {"the row alone", 4, 1, "row_data has no row of id 5"},
    {"the rows around it", 3, 3, "row_data holds id 4.5 where id 5 was expected"},
    {"every row", 0, rows, "row_data holds id 4.5 where id 5 was expected"},
    {"the rows before it", 0, 4, nullptr},
    {"the rows after it", 5, 4, nullptr},
};

class RowIds : public ::testing::TestWithParam<IdCase> {};

} // namespace

TEST_P(RowIds, ARowWithoutItsIdIsCorrupt)
{
    const IdCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.path("ids.strov");
    writeV1(path);
    // SQLite would refuse 4.5 in an INTEGER PRIMARY KEY, so this damage needs the plain id column
    // of version 1.
    exec(path, "UPDATE row_data SET id = 4.5 WHERE id = 5;");
    Reader file(path);
    // Opening must succeed, as the count, least and greatest id still fit nine rows; the gap comes
    // to light only when labels are read.
    ASSERT_TRUE(file) << file.error.message;
    const char *bytes = nullptr;
    const int64_t *offsets = nullptr;
    const unsigned char *nulls = nullptr;
    const int rc = strov_label_rows(file, c.first, c.count, &bytes, &offsets, &nulls);
    if (!c.message) {
        ASSERT_EQ(rc, STROV_OK) << strov_last_error(file);
        // The 1 taken off drops the closing NUL: offsets 0 and 3 stand for a label of 2 bytes.
        for (int64_t i = 0; i < c.count; ++i)
            EXPECT_EQ(std::string(bytes + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i] - 1)),
                      data().labels[static_cast<size_t>(c.first + i)]);
    } else {
        EXPECT_EQ(rc, STROV_ERROR_CORRUPT);
        EXPECT_NE(std::string(strov_last_error(file)).find(c.message), std::string::npos) << strov_last_error(file);
        EXPECT_EQ(bytes, nullptr);
    }
    // All the labels hold row 5 too.
    EXPECT_EQ(strov_labels(file, &bytes, &offsets, &nulls), STROV_ERROR_CORRUPT);
    // Holds for each case, so a range read successfully just before must not make the reader
    // accept the whole table.
    EXPECT_NE(std::string(strov_last_error(file)).find("row_data holds id 4.5 where id 5 was expected"),
              std::string::npos)
        << strov_last_error(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowIds, ::testing::ValuesIn(idCases),
                         [](const ::testing::TestParamInfo<IdCase> &info) { return caseName(info.param.what); });

/* A column read range by range keeps its blob open between calls; a change
   another connection commits in between is still read, as a file read
   afresh would give it. */
TEST(BigRanges, ACommittedChangeBetweenRangesIsRead)
{
    if (!haveVersion(3)) GTEST_SKIP() << "no version-3 library on this processor";
    TempDir dir;
    const std::string path = dir.path("changing.strov");
    writeVersion(3, path);
    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    int64_t column = -1;
    for (int64_t k = 0; k < strov_column_count(file); ++k)
        if (strov_column_kind(file, k) == STROV_KIND_INT32 && column < 0) column = k;
    ASSERT_GE(column, 0);
    const long long id = strov_column_id(file, column);
    int32_t got[3] = {};
    ASSERT_EQ(strov_read_column_rows(file, column, 0, 3, got, sizeof got), STROV_OK) << strov_last_error(file);
    EXPECT_EQ(got[0], data().ints[0]);
    // Rows 1 and 2 of the column become 7 and 8, its length unchanged.
    exec(path, "UPDATE col_data SET data = CAST(X'0700000008000000' || substr(data, 9) AS BLOB) WHERE id = " +
                   std::to_string(id) + ";");
    ASSERT_EQ(strov_read_column_rows(file, column, 0, 3, got, sizeof got), STROV_OK) << strov_last_error(file);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], 8);
    EXPECT_EQ(got[2], data().ints[2]);
    // A value that is no blob any more is named as such.
    exec(path, "UPDATE col_data SET data = 'text' WHERE id = " + std::to_string(id) + ";");
    EXPECT_EQ(strov_read_column_rows(file, column, 0, 3, got, sizeof got), STROV_ERROR_CORRUPT);
    EXPECT_NE(std::string(strov_last_error(file)).find("data is not a BLOB"), std::string::npos)
        << strov_last_error(file);
}
