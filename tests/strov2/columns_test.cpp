/*
 * Exercises the column writers of a dataset handle from the host's arrays to the stored file. Each
 * test starts a dataset in the fixture's file, adds or updates columns through the handle, ends
 * it, and then reads col_data back with SQL, often together with the ColNameMD5 digest in
 * meta_data. AllKinds supplies both the arrays to write and the rows they should become. Messages
 * from the handle gather in the fixture's list, so a loop that checks them clears the list first.
 * Some tests change the handle's connection limit or byte order to reach the failing and reversing
 * paths.
 */
#include <algorithm>
#include <string.h>

#include "common/writing/values.h"
#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

using Columns = Strov2;

// The lengths are explicit because a std::string built from the bare literal would end at the
// first zero byte. Each string keeps its terminator and the empty one is a lone zero: 4 + 1 + 5 =
// 10 bytes.
const std::string strList("red\0\0blue\0", 10);
const std::string str4List("A\0BB\0", 5);

// One column of every kind for N rows, with the file's expected content.
struct AllKinds {
    // flags packs eight rows into a byte and codes4 four, so neither has one element per row as
    // the other vectors do.
    std::vector<unsigned char> flags, codes4;
    std::vector<int32_t> ints, codes;
    std::vector<double> doubles;
    std::vector<float> floats;
    // The empty string in the middle shows that it keeps its place in the stored list, and with it
    // the codes of the strings after it.
    const char *strings[3] = {"red", "", "blue"};
    const char *strings4[2] = {"A", "BB"};

    // The content depends on n alone, so two objects built with the same n are equal and one can
    // serve as the untouched copy of the other.
    explicit AllKinds(int32_t n)
    {
        // Rounds up to whole bytes: 9 rows need (9 + 7) / 8 = 2 bytes, here 1 and 38. The sum is
        // taken in 64 bits so that it cannot overflow for a large n.
        for (int64_t i = 0; i < (static_cast<int64_t>(n) + 7) / 8; i++)
            flags.push_back(static_cast<unsigned char>(i * 37 + 1));
        // Two bits a row, rounded up: 9 rows need (9 + 3) / 4 = 3 bytes, here 5, 96 and 187.
        for (int64_t i = 0; i < (static_cast<int64_t>(n) + 3) / 4; i++)
            codes4.push_back(static_cast<unsigned char>(i * 91 + 5));
        for (int32_t i = 0; i < n; i++) {
            // Row 0 holds the missing value in the three numeric columns; the rows after it count
            // on from there, 4, 11, 18 for the ints.
            ints.push_back(i == 0 ? missingValueInt() : i * 7 - 3);
            // The remainder stays within 0 to 2, the valid indexes of the three strings.
            codes.push_back(i % 3);
            doubles.push_back(i == 0 ? missingValueDouble() : i * 0.5);
            floats.push_back(i == 0 ? missingValueFloat() : i * 0.25f);
        }
    }

    // The order of these calls decides the ids 1 to 6, and each column has its own format number,
    // so expected() must change along with any call here.
    void write(Dataset *ds)
    {
        EXPECT_EQ(addBoolColumn(ds, "flag", flags.data(), 10, nullptr), 1);
        EXPECT_EQ(addIntColumn(ds, "count", ints.data(), 11, nullptr), 1);
        EXPECT_EQ(addDoubleColumn(ds, "mass", doubles.data(), 12, nullptr), 1);
        EXPECT_EQ(addFloatColumn(ds, "ratio", floats.data(), 13, nullptr), 1);
        EXPECT_EQ(addStrColumn(ds, "colour", codes.data(), strings, 3, 14, nullptr), 1);
        // The negative format checks that the sign survives storage.
        EXPECT_EQ(addStr4Column(ds, "grade", codes4.data(), strings4, 2, -15, nullptr), 1);
    }

    // Built from the same vectors that write() passes on, so it describes the file only while
    // those vectors are unchanged.
    Rows expected() const
    {
        // Cells follow the select list of allColumns. string_values is null for the four kinds
        // without strings, a blob for the string column and text for the four-string one.
        return {{integer(1), text("flag"), integer(1), integer(10), null(), blob(bytesOf(flags))},
                {integer(2), text("count"), integer(2), integer(11), null(), blob(bytesOf(ints))},
                {integer(3), text("mass"), integer(3), integer(12), null(), blob(bytesOf(doubles))},
                {integer(4), text("ratio"), integer(4), integer(13), null(), blob(bytesOf(floats))},
                {integer(5), text("colour"), integer(5), integer(14), blob(strList), blob(bytesOf(codes))},
                {integer(6), text("grade"), integer(21), integer(-15), text(str4List), blob(bytesOf(codes4))}};
    }
};

const char *const allColumns = "SELECT id, name, type, format, string_values, data FROM col_data ORDER BY id";

// The column insert statements hold no values once a writer has returned.
void expectBindingsCleared(Dataset *ds)
{
    // An ASSERT in this helper returns from the helper only; the calling test goes on.
    for (sqlite3_stmt *stmt : {ds->insertColumn, ds->insertStringColumn}) {
        // SQLite writes the bound values into the expanded text and shows an unbound parameter as
        // NULL, so a leftover name or blob would appear in place of one of the NULLs.
        char *sql = sqlite3_expanded_sql(stmt);
        ASSERT_NE(sql, nullptr);
        std::string expanded = sql;
        // The text belongs to SQLite's allocator, so it is copied first and then released with
        // sqlite3_free.
        sqlite3_free(sql);
        EXPECT_NE(expanded.find("VALUES ( NULL, NULL, NULL, NULL"), std::string::npos) << expanded;
    }
}

} // namespace

TEST_F(Columns, EveryKindIsStoredExactlyAtEachRowCount)
{
    // 0 rows give empty data, 9 rows leave the last byte of both packed kinds partly used, and
    // 3001 rows give columns of several thousand bytes: 12004 for the ints and 24008 for the
    // doubles.
    for (int32_t n : {0, 9, 3001}) {
        SCOPED_TRACE(n);
        messages.clear();
        AllKinds columns(n);
        AllKinds untouched(n);
        // Each round starts again on the same path, and the expected ids begin at 1 each time, so
        // nothing of the former round may remain in the file.
        Dataset *ds = startDataset(file.c_str(), "kinds", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        columns.write(ds);
        // Has to run before endDataset, while the handle and its statements still exist.
        expectBindingsCleared(ds);
        endDataset(ds, 1, 0);
        EXPECT_TRUE(messages.empty());

        EXPECT_EQ(query(file, allColumns), columns.expected());
        // Checks the sizes by formula, apart from the vectors: 3001 rows give 376 bytes of flags
        // and 751 bytes of two-bit codes.
        EXPECT_EQ(query(file, "SELECT length(data) FROM col_data ORDER BY id"), (Rows{{integer((n + 7) / 8)},
                                                                                      {integer(4 * n)},
                                                                                      {integer(8 * n)},
                                                                                      {integer(4 * n)},
                                                                                      {integer(4 * n)},
                                                                                      {integer((n + 3) / 4)}}));
        EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"),
                  referenceMd5("flagcountmassratiocolourgrade"));
        // The host's arrays are only read.
        EXPECT_EQ(columns.flags, untouched.flags);
        // Bytes are compared instead of values, because a NaN is unequal to itself while its bit
        // pattern still compares equal.
        EXPECT_EQ(bytesOf(columns.ints), bytesOf(untouched.ints));
        EXPECT_EQ(bytesOf(columns.doubles), bytesOf(untouched.doubles));
        EXPECT_EQ(bytesOf(columns.floats), bytesOf(untouched.floats));
    }
}

TEST_F(Columns, StringListsOfNoStringsAreEmptyValuesNotNull)
{
    Dataset *ds = startDataset(file.c_str(), "empty", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t codes[2] = {0, 0};
    unsigned char codes4[1] = {0};
    // A null string array is accepted together with a count of 0; with a count of 2 the same null
    // is refused as misuse in a later test.
    EXPECT_EQ(addStrColumn(ds, "s", codes, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(addStr4Column(ds, "s4", codes4, nullptr, 0, 0, nullptr), 1);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT string_values FROM col_data ORDER BY id"), (Rows{{blob("")}, {text("")}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Columns, Str4RefusesAFifthStringSilently)
{
    Dataset *ds = startDataset(file.c_str(), "str4", 4, collectMessage);
    ASSERT_NE(ds, nullptr);
    // 0xE4 is 11 10 01 00 in binary, so this one byte holds each of the four two-bit codes once,
    // enough for the 4 rows.
    unsigned char codes[1] = {0xE4};
    const char *five[] = {"a", "b", "c", "d", "e"};
    testing::internal::CaptureStdout();
    // Two bits can tell only four strings apart. The refusal shows in the return value alone: no
    // message is collected and nothing is printed.
    EXPECT_EQ(addStr4Column(ds, "five", codes, five, 5, 0, nullptr), 0);
    EXPECT_EQ(addStr4Column(ds, "four", codes, five, 4, 0, nullptr), 1);
    // Output still held in stdio's buffer is pushed out before the captured text is compared.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    endDataset(ds, 1, 0);
    EXPECT_TRUE(messages.empty());
    // One row comes back, so the refused column left nothing in the table, and the digest below
    // shows that its name was not counted either.
    EXPECT_EQ(query(file, "SELECT name, string_values, data FROM col_data"),
              (Rows{{text("four"), text(std::string("a\0b\0c\0d\0", 8)), blob("\xE4")}}));
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceMd5("four"));
}

TEST_F(Columns, NamesFeedTheDigestWithoutSeparators)
{
    // Three ways to split the same four letters: joined in the order added, each gives "abxy" and
    // so the same digest.
    std::vector<std::vector<const char *>> runs = {{"ab", "xy"}, {"abx", "y"}, {"a", "bxy"}};
    for (const auto &names : runs) {
        Dataset *ds = startDataset(file.c_str(), "names", 1, collectMessage);
        ASSERT_NE(ds, nullptr);
        int32_t value = 1;
        for (const char *name : names) EXPECT_EQ(addIntColumn(ds, name, &value, 0, nullptr), 1);
        endDataset(ds, 1, 0);
        EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceMd5("abxy"));
    }

    // The same name twice is two columns and two feeds; quotes are kept.
    Dataset *ds = startDataset(file.c_str(), "names", 1, collectMessage);
    ASSERT_NE(ds, nullptr);
    float value = 1.5f;
    EXPECT_EQ(addFloatColumn(ds, "it's", &value, 0, nullptr), 1);
    EXPECT_EQ(addFloatColumn(ds, "it's", &value, 0, nullptr), 1);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT id, name FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("it's")}, {integer(2), text("it's")}}));
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceMd5("it'sit's"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Columns, PropertyValuesGoToTheLatestPropertyNames)
{
    Dataset *ds = startDataset(file.c_str(), "props", 1, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t value = 3;
    const char *first[] = {"unit", "it's"};
    ASSERT_EQ(addColumnProperties(ds, first, 2), 1);
    const char *both[] = {"kg", "o'k"};
    // A null entry leaves its property null for that column, while the entries after it still go
    // to their own names.
    const char *second[] = {nullptr, "only"};
    EXPECT_EQ(addIntColumn(ds, "a", &value, 0, both), 1);
    EXPECT_EQ(addIntColumn(ds, "b", &value, 0, second), 1);
    EXPECT_EQ(addIntColumn(ds, "c", &value, 0, nullptr), 1);
    const char *scale[] = {"scale"};
    // The new list replaces the former one, so column d has its single value stored under scale
    // and nothing under unit.
    ASSERT_EQ(addColumnProperties(ds, scale, 1), 1);
    const char *two[] = {"2"};
    EXPECT_EQ(addIntColumn(ds, "d", &value, 0, two), 1);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT name, \"unit\", \"it's\", scale FROM col_data ORDER BY id"),
              (Rows{{text("a"), text("kg"), text("o'k"), null()},
                    {text("b"), null(), text("only"), null()},
                    {text("c"), null(), null(), null()},
                    {text("d"), null(), null(), text("2")}}));

    // A reopened handle knows no property names until it is given some. The
    // file has no labels: the handle has 0 rows.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->rowCount, 0);
    // With no property names known, the values passed are left unused and the call still succeeds.
    EXPECT_EQ(addIntColumn(ds, "e", &value, 0, two), 1);
    // An empty list is accepted with a null array and leaves the handle without names, so column f
    // stores no property.
    ASSERT_EQ(addColumnProperties(ds, nullptr, 0), 1);
    EXPECT_EQ(addIntColumn(ds, "f", &value, 0, two), 1);
    const char *again[] = {"unit'"};
    ASSERT_EQ(addColumnProperties(ds, again, 1), 1);
    EXPECT_EQ(addIntColumn(ds, "g", &value, 0, two), 1);
    endDataset(ds, 0, 0);
    // Ids 1 to 4 belong to the first run, so id > 4 picks the three columns added through the
    // reopened handle.
    EXPECT_EQ(query(file, "SELECT name, unit, scale, \"unit'\" FROM col_data WHERE id > 4 ORDER BY id"),
              (Rows{{text("e"), null(), null(), null()},
                    {text("f"), null(), null(), null()},
                    {text("g"), null(), null(), text("2")}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Columns, UpdateFloatColumnReplacesOnlyTheData)
{
    Dataset *ds = startDataset(file.c_str(), "update", 3, collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> ints = {1, 2, 3};
    std::vector<float> floats = {0.5f, missingValueFloat(), -2.0f};
    const char *unit[] = {"unit"};
    ASSERT_EQ(addColumnProperties(ds, unit, 1), 1);
    const char *kg[] = {"kg"};
    ASSERT_EQ(addIntColumn(ds, "n", ints.data(), 9, kg), 1);
    // The row keeps type 2, that of an int column, even though its bytes are now floats; the name,
    // format and property stay as well.
    EXPECT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
    // No column has id 99: an update that matches no row counts as success and changes nothing.
    EXPECT_EQ(updateFloatColumn(ds, 99, floats.data()), 1);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT id, name, type, format, string_values, data, unit FROM col_data"),
              (Rows{{integer(1), text("n"), integer(2), integer(9), null(), blob(bytesOf(floats)), text("kg")}}));
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceMd5("n"));
    EXPECT_TRUE(messages.empty());
}

// White-box: the handle's connection gets a lower length limit, so that a
// blob passes its bind and the whole row then fails the step, leaving the
// run's transaction open.
TEST_F(Columns, AWriterThatFailedLeavesItsStatementReady)
{
    const int32_t n = 1000;
    Dataset *ds = startDataset(file.c_str(), "limits", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    AllKinds columns(n);
    ASSERT_EQ(addIntColumn(ds, "before", columns.ints.data(), 0, nullptr), 1);
    // The limit is 4002 bytes. The 4000 bytes of ints or codes pass their bind, but the row with
    // its other values does not fit; the 8000 bytes of doubles already fail at the bind.
    sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 4 * n + 2);

    struct Case {
        const char *what;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        int32_t (*write)(Dataset *, AllKinds &);
    } failing[] = {
        {"int: the step fails",
         [](Dataset *d, AllKinds &c) { return addIntColumn(d, "big", c.ints.data(), 0, nullptr); }},
        {"double: the bind fails",
         [](Dataset *d, AllKinds &c) { return addDoubleColumn(d, "big", c.doubles.data(), 0, nullptr); }},
        {"string: the step fails",
         [](Dataset *d, AllKinds &c) { return addStrColumn(d, "big", c.codes.data(), c.strings, 3, 0, nullptr); }},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.what);
        messages.clear();
        EXPECT_EQ(c.write(ds, columns), 0);
        // Comparing the whole vector also checks the count: a failure is reported once.
        EXPECT_EQ(messages, std::vector<std::string>{"string or blob too big"});
        expectBindingsCleared(ds);
        // A failed call must leave the same two statements open; a third would be one that was not
        // finalized.
        EXPECT_EQ(openStatements(ds), 2);
    }
    messages.clear();
    // Both statements work again at once.
    EXPECT_EQ(addBoolColumn(ds, "small", columns.flags.data(), 0, nullptr), 1);
    // These columns still fit under the lowered limit, with 125 bytes of flags and 250 bytes of
    // codes, and between them they use both insert statements.
    EXPECT_EQ(addStr4Column(ds, "small4", columns.codes4.data(), columns.strings4, 2, 0, nullptr), 1);
    sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 1000000000);
    EXPECT_EQ(addIntColumn(ds, "after", columns.ints.data(), 0, nullptr), 1);
    EXPECT_EQ(addStrColumn(ds, "afterStr", columns.codes.data(), columns.strings, 3, 0, nullptr), 1);
    endDataset(ds, 1, 0);
    EXPECT_TRUE(messages.empty());
    // The ids run from 1 to 5 without a gap, so the three failed inserts used up none.
    EXPECT_EQ(query(file, "SELECT id, name FROM col_data ORDER BY id"), (Rows{{integer(1), text("before")},
                                                                              {integer(2), text("small")},
                                                                              {integer(3), text("small4")},
                                                                              {integer(4), text("after")},
                                                                              {integer(5), text("afterStr")}}));
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"),
              referenceMd5("beforesmallsmall4afterafterStr"));
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
}

// A property value that cannot be stored fails the call, but the column's row
// stays, so its name is in the digest of the file's columns.
TEST_F(Columns, AFailedPropertyKeepsTheColumnInTheDigest)
{
    Dataset *ds = startDataset(file.c_str(), "props", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t values[2] = {4, 5};
    const char *props[] = {"note", "later"};
    ASSERT_EQ(addColumnProperties(ds, props, 2), 1);
    // 300 characters exceed the limit of 200 set below, while the column's row and the value
    // "short" stay under it. The call therefore fails at its second property, after the first was
    // stored.
    std::string longNote(300, 'n');
    const char *tooLong[] = {"short", longNote.c_str()};
    sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 200);
    EXPECT_EQ(addIntColumn(ds, "kept", values, 0, tooLong), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"string or blob too big"});
    EXPECT_EQ(openStatements(ds), 2);
    sqlite3_limit(ds->db, SQLITE_LIMIT_LENGTH, 1000000000);
    messages.clear();
    EXPECT_EQ(addIntColumn(ds, "next", values, 0, nullptr), 1);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT name, note, later FROM col_data ORDER BY id"),
              (Rows{{text("kept"), text("short"), null()}, {text("next"), null(), null()}}));
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceMd5("keptnext"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Columns, MissingArgumentsAreRefusedAsMisuse)
{
    Dataset *ds = startDataset(file.c_str(), "misuse", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t values[2] = {1, 2};
    unsigned char bytes[1] = {3};
    // The array itself is present but its second entry is null, which is refused just like a
    // missing array.
    const char *withHole[] = {"a", nullptr};
    EXPECT_EQ(addIntColumn(ds, nullptr, values, 0, nullptr), 0);
    EXPECT_EQ(addIntColumn(ds, "x", nullptr, 0, nullptr), 0);
    EXPECT_EQ(addBoolColumn(ds, "x", nullptr, 0, nullptr), 0);
    EXPECT_EQ(addStrColumn(ds, "x", values, nullptr, 2, 0, nullptr), 0);
    EXPECT_EQ(addStr4Column(ds, "x", bytes, withHole, 2, 0, nullptr), 0);
    EXPECT_EQ(updateFloatColumn(ds, 1, nullptr), 0);
    // One message for each of the six calls above, so a new refused call needs this count raised
    // too.
    EXPECT_EQ(messages, std::vector<std::string>(6, sqlite3_errstr(SQLITE_MISUSE)));
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "0");
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), emptyMd5);
}

// Lengths are computed in 64 bits: at this row count 4N passes 2^32 and would
// wrap to about 100 MB in 32 bits. SQLite refuses the length before reading
// the array, so a short one does.
TEST_F(Columns, ALengthPastSqliteLimitIsRefusedBySqlite)
{
    // The doubles would need 8.8 GB, which wraps to about 210 MB in 32 bits. Both wrapped lengths
    // lie below SQLite's limit, so they would be accepted and read far past the four elements.
    const int32_t n = 1100000000;
    Dataset *ds = startDataset(file.c_str(), "huge", n, collectMessage);
    ASSERT_NE(ds, nullptr);
    int32_t ints[4] = {};
    float floats[4] = {};
    double doubles[4] = {};
    const char *strings[] = {"s"};
    EXPECT_EQ(addIntColumn(ds, "i", ints, 0, nullptr), 0);
    EXPECT_EQ(addFloatColumn(ds, "f", floats, 0, nullptr), 0);
    EXPECT_EQ(addDoubleColumn(ds, "d", doubles, 0, nullptr), 0);
    EXPECT_EQ(addStrColumn(ds, "s", ints, strings, 1, 0, nullptr), 0);
    // The table has no row 1, yet this returns 0, unlike the update of a missing id with a normal
    // length: the length is refused before the lookup matters.
    EXPECT_EQ(updateFloatColumn(ds, 1, floats), 0);
    EXPECT_EQ(messages, std::vector<std::string>(5, "string or blob too big"));
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "0");
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), emptyMd5);
}

// White-box: a handle whose host order differed from the file's would store
// byte-reversed copies and leave the host's arrays as they were; packed bytes
// are never reversed.
TEST_F(Columns, AForeignByteOrderStoresReversedCopies)
{
    Dataset *ds = startDataset(file.c_str(), "order", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    // Set only after the start and put back before the end, so just the column writers run with
    // the differing order.
    ds->nativeByteOrder = 0;
    // Four distinct bytes in each value make a reversal visible: a little-endian host holds
    // 0x01020304 as 04 03 02 01, and the stored copy reads 01 02 03 04.
    std::vector<int32_t> ints = {0x01020304, 0x0A0B0C0D};
    std::vector<double> doubles = {1.0, -2.5};
    std::vector<float> floats = {1.0f, 3.0f};
    unsigned char flags[1] = {0x81};
    const char *strings[] = {"s"};
    std::string intsBefore = bytesOf(ints), doublesBefore = bytesOf(doubles), floatsBefore = bytesOf(floats);
    EXPECT_EQ(addIntColumn(ds, "i", ints.data(), 0, nullptr), 1);
    EXPECT_EQ(addDoubleColumn(ds, "d", doubles.data(), 0, nullptr), 1);
    // The ints serve as codes far beyond the single string, and the call still returns 1: codes
    // are stored without being checked against the count.
    EXPECT_EQ(addStrColumn(ds, "s", ints.data(), strings, 1, 0, nullptr), 1);
    EXPECT_EQ(addBoolColumn(ds, "b", flags, 0, nullptr), 1);
    EXPECT_EQ(addFloatColumn(ds, "f", floats.data(), 0, nullptr), 1);
    // Column f is the fifth one added, so this rewrites it with the same floats and its expected
    // data covers the update path as well.
    EXPECT_EQ(updateFloatColumn(ds, 5, floats.data()), 1);
    expectBindingsCleared(ds);
    ds->nativeByteOrder = 1;
    endDataset(ds, 1, 0);
    EXPECT_EQ(bytesOf(ints), intsBefore);
    EXPECT_EQ(bytesOf(doubles), doublesBefore);
    EXPECT_EQ(bytesOf(floats), floatsBefore);

    // Reverses each element in place, so the length must be a multiple of size. The string is
    // taken by value, which leaves the snapshots intact.
    auto reversed = [](std::string bytes, size_t size) {
        for (size_t at = 0; at < bytes.size(); at += size) std::reverse(bytes.begin() + at, bytes.begin() + at + size);
        return bytes;
    };
    EXPECT_EQ(query(file, "SELECT data FROM col_data ORDER BY id"), (Rows{{blob(reversed(intsBefore, 4))},
                                                                          {blob(reversed(doublesBefore, 8))},
                                                                          {blob(reversed(intsBefore, 4))},
                                                                          {blob("\x81")},
                                                                          {blob(reversed(floatsBefore, 4))}}));
    // Fixed digits, independent of the helper above, which would otherwise be the only judge of
    // the order.
    EXPECT_EQ(query(file, "SELECT hex(data) FROM col_data WHERE id = 1"), (Rows{{text("010203040A0B0C0D")}}));
    EXPECT_TRUE(messages.empty());
}

// Columns of one value more than 32 MiB go into a zero-filled row written
// through incremental blob I/O, those of exactly 32 MiB are bound whole. On a
// col_data declared otherwise than the format declares it, both ways must
// give the same results, messages and rows.
TEST_F(Columns, LargeColumnsGiveWhatTheDirectInsertGivesOnAnyDeclaration)
{
    struct Write {
        const char *name;
        int values; // 0 or 1: which of the two arrays
        bool strings;
    };
    // Each case must hold for both row counts, so the expected rows name no size and the same list
    // judges both ways of storing.
    struct Case {
        const char *what;
        const char *clause; // added to the declaration of col_data
        const char *index;  // then run, when not null
        std::vector<Write> writes;
        Rows rows; // id, name, the array the data equal ("0", "1" or "other")
    } cases[] = {
        {"as the format declares it",
         "",
         nullptr,
         {{"a", 0, false}, {"b", 1, true}},
         {{integer(1), text("a"), text("0")}, {integer(2), text("b"), text("1")}}},
        {"a repeated name ignored",
         ", UNIQUE (name) ON CONFLICT IGNORE",
         nullptr,
         {{"a", 0, false}, {"a", 1, false}, {"a", 1, true}, {"b", 1, true}},
         // AUTOINCREMENT spends an id on each insert it ignored.
         {{integer(1), text("a"), text("0")}, {integer(4), text("b"), text("1")}}},
        {"an index on type and data",
         "",
         "CREATE INDEX col_data_type_data ON col_data (type, data);",
         {{"a", 0, false}, {"b", 1, true}},
         {{integer(1), text("a"), text("0")}, {integer(2), text("b"), text("1")}}},
    };
    const char *const strings[] = {"red", "", "blue"};
    // At 4 bytes a row, 8388608 rows are exactly 33554432 bytes, or 32 MiB, and one row more
    // passes that by 4 bytes.
    for (int32_t n : {8388608, 8388609}) {
        std::vector<int32_t> arrays[2] = {std::vector<int32_t>(n), std::vector<int32_t>(n)};
        for (int32_t i = 0; i < n; i++) {
            // The product is taken unsigned, where wrapping is defined. Setting the lowest bit
            // makes each value odd and so nonzero, which tells written data from a zero-filled
            // row.
            arrays[0][i] = static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u | 1u);
            // The constant is even and nonzero: the second array differs from the first in every
            // element and stays odd, starting 1 against 0x5a5a5a5b.
            arrays[1][i] = arrays[0][i] ^ 0x5a5a5a5a;
        }
        const std::string bytes[2] = {bytesOf(arrays[0]), bytesOf(arrays[1])};
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (n > 8388608 ? ", large" : ", direct"));
            messages.clear();
            Dataset *ds = startDataset(file.c_str(), "large", n, collectMessage);
            ASSERT_NE(ds, nullptr);
            // Declared anew inside the run: the insert statements are
            // prepared again at their next step.
            exec(ds->db, std::string("DROP TABLE col_data; CREATE TABLE col_data ( id INTEGER PRIMARY KEY "
                                     "AUTOINCREMENT, name TEXT, type INT, format INT, string_values BLOB, data BLOB") +
                             c.clause + ");");
            // SQLite refuses to open a blob for writing on an indexed column, so a large column
            // cannot be filled that way here and must still arrive whole.
            if (c.index != nullptr) exec(ds->db, c.index);
            std::string names;
            // An ignored insert leaves SQLite's last insert rowid at an earlier row. Data sent
            // there would replace the first column's, which the expected "0" for a would reveal.
            for (const Write &w : c.writes) {
                const int32_t *values = arrays[w.values].data();
                EXPECT_EQ(w.strings ? addStrColumn(ds, w.name, values, strings, 3, 0, nullptr)
                                    : addIntColumn(ds, w.name, values, 0, nullptr),
                          1)
                    << w.name;
                // A name counts for each successful call, even when its insert was ignored: the
                // second case has the digest of "aaab" although the file holds only a and b.
                names += w.name;
            }
            // Autocommit is off while a transaction is open, so 0 means that no step on the way
            // rolled back or committed the run.
            EXPECT_EQ(sqlite3_get_autocommit(ds->db), 0) << "the run's transaction was lost";
            endDataset(ds, 1, 0);
            EXPECT_TRUE(messages.empty());
            Rows rows = query(file, "SELECT id, name, data FROM col_data ORDER BY id");
            // Each blob is replaced by a short label, so that a mismatch prints a few words
            // instead of 32 MiB of data.
            for (std::vector<Cell> &r : rows) {
                r[2] = text(r[2].bytes == bytes[0] ? "0" : r[2].bytes == bytes[1] ? "1" : "other");
            }
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceMd5(names));
            // Also compares index entries with the rows, which matters for the case that indexes
            // the data.
            EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
        }
    }
}

// Pages of a large column's data that look like its zero-filled pages are
// written as data, also where the run's cache keeps the whole column: the
// file holds every byte the host gave.
TEST_F(Columns, LargeColumnsOfZerosReadBackAsWritten)
{
    const int32_t n = 8388609;
    for (int pattern = 0; pattern < 2; pattern++) {
        SCOPED_TRACE(pattern == 0 ? "all zeros" : "a value every 16384 rows");
        messages.clear();
        std::vector<int32_t> values(static_cast<size_t>(n), 0);
        // 16384 rows are 64 KiB, SQLite's largest page size, so long stretches of zeros lie
        // between the values. The last step lands on i = 8388608, the final row, which lies just
        // past 32 MiB.
        for (int32_t i = 0; pattern == 1 && i < n; i += 16384) values[static_cast<size_t>(i)] = i + 1;
        Dataset *ds = startDataset(file.c_str(), "zeros", n, collectMessage);
        ASSERT_NE(ds, nullptr);
        // Three columns in one run make about 96 MiB of data, and each must read back equal to the
        // same array.
        EXPECT_EQ(addIntColumn(ds, "a", values.data(), 0, nullptr), 1);
        EXPECT_EQ(addIntColumn(ds, "b", values.data(), 0, nullptr), 1);
        EXPECT_EQ(addIntColumn(ds, "c", values.data(), 0, nullptr), 1);
        endDataset(ds, 1, 0);
        EXPECT_TRUE(messages.empty());
        const Cell expected = blob(bytesOf(values));
        EXPECT_EQ(query(file, "SELECT data FROM col_data ORDER BY id"), (Rows{{expected}, {expected}, {expected}}));
        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    }
}
