/*
 * Checks how each kind of version-1 column ends up in the col_data table, and what is returned and
 * printed when a column is refused. A test starts a dataset on a temporary file, adds columns
 * inside printedBy, which captures the library's output, and ends the dataset before it queries
 * the file with SQL. Expected values are compared as raw bytes, so a changed length, a lost NUL or
 * a NULL in place of an empty value shows up.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "strov1/dataset.h"
#include "strov1/strov1.h"
#include "tests/strov1/printed.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's file. dir must stay
// declared before file, because members are initialised in that order and file calls dir.path.
class Columns : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir.path("set.strov");
};

const char *const listTexts[] = {"a", "", "bc"};
// Each text is followed by its own NUL: 2 bytes for "a", 1 for the empty text and 3 for "bc". The
// length 6 must be given, or the string would end at the first NUL.
const std::string listBytes("a\0\0bc\0", 6);

} // namespace

// Every kind at 0 and 9 rows: the type code, the string columns' format and
// list, and the data exactly as the host passed it, with the packed boolean
// at 4 bytes per word whatever the row count.
TEST_F(Columns, EveryKindStoresItsBlobExactly)
{
    // Bytes expected per row count. Nine rows take 9 x 4 = 36 for ints, 9 x 8 = 72 for doubles
    // and, at four codes a byte, 3 for Str4.
    struct Case {
        int32_t rows;
        size_t boolLength, intLength, doubleLength, str4Length;
    } cases[] = {{0, 0, 0, 0, 0}, {9, 9, 36, 72, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        unsigned char bools[9] = {1, 0, 2, 0xFF, 1, 0, 0, 1, 7};
        uint32_t words[3] = {0x04030201u, 0x80000000u, 0xDEADBEEFu};
        int32_t ints[9] = {missingValueInt(), -1, 0, 1, 2, 0x7FFFFFFF, 5, 6, 7};
        double doubles[9] = {missingValueDouble(), -0.0, 0.5, 1e300, 2, 3, 4, 5, 6};
        // 99 and -1 point outside the list of three texts and are still stored as they are: codes
        // are not checked against the list.
        int32_t codes[9] = {0, 1, 2, 2, 1, 0, 99, -1, 0};
        unsigned char str4[3] = {0xE4, 0x1B, 0x02};

        // The second pass starts on the path the first one left behind. Its ids are expected to
        // begin at 1 again, so the old content must be replaced.
        Dataset *ds = startDataset(file.c_str(), "kinds", c.rows);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(printedBy([&] {
                      EXPECT_EQ(addBoolColumn(ds, "bool", bools, nullptr), 1);
                      EXPECT_EQ(addPackedBoolColumn(ds, "packed", words, 3, nullptr), 1);
                      EXPECT_EQ(addIntColumn(ds, "int", ints, nullptr), 1);
                      EXPECT_EQ(addDoubleColumn(ds, "double", doubles, nullptr), 1);
                      EXPECT_EQ(addStrColumn(ds, "str", codes, listTexts, 3, 7, nullptr), 1);
                      EXPECT_EQ(addStr4Column(ds, "str4", str4, listTexts, 3, -2, nullptr), 1);
                  }),
                  "");
        endDataset(ds);

        EXPECT_EQ(
            query(file, "SELECT id, name, type, string_format, string_values, data FROM col_data ORDER BY id"),
            (Rows{{integer(1), text("bool"), integer(0), null(), null(), blob(bytesOf(bools, c.boolLength))},
                  {integer(2), text("packed"), integer(1), null(), null(), blob(bytesOf(words, 12))},
                  {integer(3), text("int"), integer(2), null(), null(), blob(bytesOf(ints, c.intLength))},
                  {integer(4), text("double"), integer(3), null(), null(), blob(bytesOf(doubles, c.doubleLength))},
                  // A string column's list is a BLOB, a Str4 column's a
                  // TEXT of the list's full length, NULs included.
                  {integer(5), text("str"), integer(4), integer(7), blob(listBytes), blob(bytesOf(codes, c.intLength))},
                  {integer(6), text("str4"), integer(5), integer(-2), text(listBytes),
                   blob(bytesOf(str4, c.str4Length))}}));
        // SQLite's length() of a TEXT stops at the first NUL and would give 1 here; the cast to
        // BLOB makes it count all 6 bytes.
        EXPECT_EQ(query(file, "SELECT length(CAST(string_values AS BLOB)) FROM col_data WHERE type = 5"),
                  (Rows{{integer(6)}}));
    }
}

// SQLite binds a null pointer as NULL, so null arrays with a count of 0 need care to become
// zero-length values. The packed column stays empty although the dataset has 4 rows.
TEST_F(Columns, EmptyListsAndNoWordsStoreZeroLengthValues)
{
    Dataset *ds = startDataset(file.c_str(), "empty", 4);
    ASSERT_NE(ds, nullptr);
    int32_t codes[4] = {0, 0, 0, 0};
    unsigned char str4[1] = {0};
    EXPECT_EQ(printedBy([&] {
                  EXPECT_EQ(addPackedBoolColumn(ds, "packed", nullptr, 0, nullptr), 1);
                  EXPECT_EQ(addStrColumn(ds, "str", codes, nullptr, 0, 0, nullptr), 1);
                  EXPECT_EQ(addStr4Column(ds, "str4", str4, nullptr, 0, 0, nullptr), 1);
              }),
              "");
    endDataset(ds);
    // Zero-length values, not NULL.
    EXPECT_EQ(query(file, "SELECT string_values, data FROM col_data ORDER BY id"),
              (Rows{{null(), blob("")}, {blob(""), blob(bytesOf(codes, 16))}, {text(""), blob(bytesOf(str4, 1))}}));
}

TEST_F(Columns, Str4TakesFourTextsAndSilentlyRefusesFive)
{
    Dataset *ds = startDataset(file.c_str(), "str4", 4);
    ASSERT_NE(ds, nullptr);
    unsigned char codes[1] = {0xE4};
    const char *const texts[] = {"w", "x", "y", "z", "overflow"};
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(addStr4Column(ds, "five", codes, texts, 5, 0, nullptr), 0); }), "");
    // Stored after the refusal and still expected to get id 1, so the refused column used up no
    // number.
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(addStr4Column(ds, "four", codes, texts, 4, 0, nullptr), 1); }), "");
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT id, name, string_values FROM col_data"),
              (Rows{{integer(1), text("four"), text(std::string("w\0x\0y\0z\0", 8))}}));
}

// Refused before anything is bound or written, with SQLite's text for misuse;
// a length past SQLite's limit is refused by SQLite, not wrapped in 32 bits.
TEST_F(Columns, BadCountsAndMissingArraysAreRefused)
{
    Dataset *ds = startDataset(file.c_str(), "refusals", 2);
    ASSERT_NE(ds, nullptr);
    uint32_t words[1] = {1};
    int32_t codes[2] = {0, 0};
    const char *const withNull[] = {"a", nullptr};
    // The lambdas capture nothing, as they must convert to a plain function pointer; what they
    // need comes in as arguments. A case that names no text expects the misuse message.
    struct Case {
        const char *what;
        int32_t (*call)(Dataset *, const uint32_t *, const int32_t *, const char *const *);
        std::string printed = misuse;
    } cases[] = {
        {"negative word count", [](Dataset *d, const uint32_t *w, const int32_t *,
                                   const char *const *) { return addPackedBoolColumn(d, "p", w, -1, nullptr); }},
        {"most negative word count",
         [](Dataset *d, const uint32_t *w, const int32_t *, const char *const *) {
             // Multiplied by 4 in 32 bits this count wraps to 0 and would pass for an empty
             // column.
             return addPackedBoolColumn(d, "p", w, INT32_MIN, nullptr);
         }},
        {"no values for rows", [](Dataset *d, const uint32_t *, const int32_t *,
                                  const char *const *) { return addIntColumn(d, "i", nullptr, nullptr); }},
        {"a null text in the list", [](Dataset *d, const uint32_t *, const int32_t *c,
                                       const char *const *t) { return addStrColumn(d, "s", c, t, 2, 0, nullptr); }},
        {"no handle", [](Dataset *, const uint32_t *w, const int32_t *,
                         const char *const *) { return addPackedBoolColumn(nullptr, "p", w, 1, nullptr); }},
        {"4 x words beyond 32 bits",
         [](Dataset *d, const uint32_t *w, const int32_t *, const char *const *) {
             // 4 x 0x40000001 is 0x100000004, which wraps to 4 in 32 bits. That is just the size
             // of the one word here, so a wrapped length would be stored without an error.
             return addPackedBoolColumn(d, "p", w, 0x40000001, nullptr);
         },
         "SQLite Error: string or blob too big\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at -1 so that the 0 checked below can only come from the call.
        int32_t result = -1;
        EXPECT_EQ(printedBy([&] { result = c.call(ds, words, codes, withNull); }), c.printed);
        EXPECT_EQ(result, 0);
    }
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM col_data"), (Rows{{integer(0)}}));
}

// A failed insert adds no row and leaves the handle's statements clean for
// the next column of either kind.
TEST_F(Columns, FailedInsertLeavesNoRowAndACleanStatement)
{
    Dataset *ds = startDataset(file.c_str(), "failing", 2);
    ASSERT_NE(ds, nullptr);
    int32_t ints[2] = {10, 20};
    // A TEMP trigger belongs to this connection and is not written to the file. It has to be
    // created on the dataset's own handle to affect the library's inserts.
    exec(ds->db, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON col_data BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(printedBy([&] {
                  EXPECT_EQ(addIntColumn(ds, "lost", ints, nullptr), 0);
                  EXPECT_EQ(addStrColumn(ds, "lost too", ints, listTexts, 3, 1, nullptr), 0);
              }),
              "SQLite Error: refused\nSQLite Error: refused\n");
    exec(ds->db, "DROP TRIGGER refuse;");
    // "kept" must show a null format and list, and "kept too" a list of 2 bytes, not 6, so nothing
    // bound for the failed columns may linger. The ids 1 and 2 show that the failures used up no
    // numbers.
    EXPECT_EQ(printedBy([&] {
                  EXPECT_EQ(addIntColumn(ds, "kept", ints, nullptr), 1);
                  EXPECT_EQ(addStrColumn(ds, "kept too", ints, listTexts, 1, 1, nullptr), 1);
              }),
              "");
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT id, name, string_format, string_values, data FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("kept"), null(), null(), blob(bytesOf(ints, 8))},
                    {integer(2), text("kept too"), integer(1), blob(std::string("a\0", 2)), blob(bytesOf(ints, 8))}}));
}
