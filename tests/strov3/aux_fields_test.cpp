/*
 * Checks the extra fields that callers add to a dataset's tables and fill with ints, doubles or
 * strings, together with the entries these leave in meta_data. Each test gets its dataset from
 * fiveRows, calls the functions on the open run, ends it and then reads the file by path with SQL.
 * What the calls report gathers in messages, and the indexes given to the progress callback gather
 * in progressCalls. Because the callback's state is global, SetUp resets it before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "tests/strov3/fixture.h"

using namespace strov3test;

namespace {

// Global because the callback is a plain function that receives an index and nothing else, so it
// has no other place to keep its record.
std::vector<int32_t> progressCalls;
// The index at which recordProgress asks for a stop; -1 matches no index and lets every call run
// on.
int32_t stopAfter = -1;
int32_t recordProgress(int32_t index)
{
    // Recorded before the answer is chosen, so the index that stops a call is in the list too.
    progressCalls.push_back(index);
    return index == stopAfter ? 0 : 1;
}

// Quotes a name for the test's own queries, as SQL wants an identifier.
std::string quoted(const std::string &name)
{
    // Only a double quote inside the name needs doubling: a\"b becomes \"a\"\"b\", while the
    // single quote of it's stays as it is.
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Adds the reset of the progress state and the common starting dataset to the version-3 fixture.
class AuxFields3 : public Strov3 {
protected:
    void SetUp() override
    {
        Strov3::SetUp();
        // Both variables outlive a test; a stopAfter left at 0 would cut short the setters of the
        // next one.
        progressCalls.clear();
        stopAfter = -1;
    }
    // A dataset of five labelled rows and two columns, left open.
    Dataset *fiveRows()
    {
        Dataset *ds = startDataset(file.c_str(), "aux", 5, collectMessage);
        // The caller has to check for null before using the result.
        if (ds == nullptr) return nullptr;
        const char *labels[] = {"r1", "r2", "r3", "r4", "r5"};
        const int32_t values[5] = {1, 2, 3, 4, 5};
        // The checks here are EXPECT because googletest's ASSERT returns without a value and so
        // cannot stand in a function that returns a pointer.
        EXPECT_EQ(addRowLabels(ds, "row", labels, nullptr), 1);
        EXPECT_EQ(addIntColumn(ds, "c1", values, 0), 1);
        EXPECT_EQ(addIntColumn(ds, "c2", values, 0), 1);
        return ds;
    }
};

} // namespace

TEST_F(AuxFields3, FieldNamesAreStoredExactly)
{
    // Names that would break a statement built without proper quoting, in either style of SQL
    // quotes, and one long enough to overrun a short fixed buffer.
    const std::string names[] = {"weight", "it's", "''", "with \"double\" quotes and spaces", std::string(1000, 'n')};
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    Rows entries;
    for (const std::string &name : names) {
        EXPECT_EQ(addAuxField(ds, "row_data", name.c_str()), 1) << name;
        entries.push_back({text("row_data"), text("aux_field"), text(name), null()});
    }
    // Field names are separate for each table, so the name already used on row_data is no
    // duplicate here.
    EXPECT_EQ(addAuxField(ds, "col_data", "it's"), 1);
    entries.push_back({text("col_data"), text("aux_field"), text("it's"), null()});
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());

    // id and label are row_data's own columns at cid 0 and 1; the added fields follow from cid 2
    // in the order of the calls.
    Rows columns = {{text("id")}, {text("label")}};
    for (const std::string &name : names) columns.push_back({text(name)});
    EXPECT_EQ(query(file, "SELECT name FROM pragma_table_info('row_data') ORDER BY cid"), columns);
    // A column without a declared type makes SQLite convert nothing, so ints, doubles and text can
    // each be stored as they come.
    EXPECT_EQ(query(file, "SELECT type FROM pragma_table_info('row_data') WHERE cid > 1"),
              Rows(std::size(names), {text("")}));
    for (const std::string &name : names) {
        // Also proves that the column exists: SQLite may read an unknown name in double quotes as
        // a string, which is not null and would count 0 rows.
        EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data WHERE " + quoted(name) + " IS NULL"), "5") << name;
    }
    EXPECT_EQ(query(file, "SELECT table_name, name, value, aux FROM meta_data WHERE name = 'aux_field' ORDER BY rowid"),
              entries);
}

// A field is both a new column and an entry in meta_data. When the column cannot be added, the
// entry must not stay behind, and the run must remain usable for the next call.
TEST_F(AuxFields3, RefusedFieldsLeaveNoEntry)
{
    struct Case {
        const char *table;
        const char *field;
        std::string message;
    } cases[] = {
        {"no_such_table", "x", "no such table: no_such_table"},
        {"row_data", "label", "duplicate column name: label"},
        {"row_data", "weight", "duplicate column name: weight"},
        // SQLite folds ASCII letters in names, and no others.
        {"row_data", "WEIGHT", "duplicate column name: WEIGHT"},
    };
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    // Added first, so that the two weight cases below meet a name already taken.
    ASSERT_EQ(addAuxField(ds, "row_data", "weight"), 1);
    for (const Case &c : cases) {
        messages.clear();
        EXPECT_EQ(addAuxField(ds, c.table, c.field), 0) << c.field;
        // Comparing the whole list also shows that a refusal is reported once and not twice.
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
    endDataset(ds, 0);
    EXPECT_EQ(query(file, "SELECT table_name, value FROM meta_data WHERE name = 'aux_field'"),
              (Rows{{text("row_data"), text("weight")}}));
}

namespace {

// One value a query on the run's own connection gives, as text.
std::string scalarOn(sqlite3 *db, const char *sql)
{
    // Works on the run's own connection and so also sees changes that the run has not committed
    // yet. A failed query gives \"(failed)\" and a null value \"(null)\", so neither passes for an
    // empty string.
    sqlite3_stmt *stmt = nullptr;
    std::string out = "(failed)";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(stmt, 0);
        // The text is copied here because SQLite's pointer is no longer valid once the statement
        // is finalized.
        out = text != nullptr ? reinterpret_cast<const char *>(text) : "(null)";
    }
    sqlite3_finalize(stmt);
    return out;
}

} // namespace

// meta_data's entries are in the order of its row key: a third of the names
// rowid, oid and _rowid_ would leave that key no name, and the file would
// not reopen. The call is refused and changes nothing; on col_data and
// row_data, ordered by id, all three are fields like any other.
TEST_F(AuxFields3, AThirdRowKeyNameOnMetaDataIsRefusedAtTheCall)
{
    const std::string refusal =
        "table meta_data: a third field named rowid, oid or _rowid_ would hide the order of its rows";
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    // Neither table depends on the row key for its order, so both take all three names.
    for (const char *table : {"col_data", "row_data"})
        for (const char *name : {"rowid", "oid", "_rowid_"}) EXPECT_EQ(addAuxField(ds, table, name), 1) << name;
    ASSERT_EQ(addAuxField(ds, "meta_data", "rowid"), 1);
    // Names are compared without regard to case, so OID uses up oid, and _rowid_ is the one name
    // left for the row key.
    ASSERT_EQ(addAuxField(ds, "meta_data", "OID"), 1);
    ASSERT_TRUE(messages.empty());
    // The table's definition and its number of entries are noted before the refusals, to show that
    // neither the column nor its entry gets in.
    const std::string schema = scalarOn(ds->db, "SELECT sql FROM sqlite_master WHERE name = 'meta_data'");
    const std::string entries = scalarOn(ds->db, "SELECT COUNT(*) FROM meta_data");
    struct Case {
        const char *table;
        const char *field;
        std::string message;
    } cases[] = {
        {"meta_data", "_rowid_", refusal},
        {"META_DATA", "_RowId_", refusal},
        // The name taken already: SQLite's own refusal.
        {"meta_data", "Rowid", "duplicate column name: Rowid"},
    };
    // The second case spells both table and field in mixed case and must get the same message,
    // with the table's name in lower case. In the last one Rowid is already a column, so it hides
    // nothing new and SQLite's duplicate message is expected.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        messages.clear();
        EXPECT_EQ(addAuxField(ds, c.table, c.field), 0);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_EQ(scalarOn(ds->db, "SELECT sql FROM sqlite_master WHERE name = 'meta_data'"), schema);
        EXPECT_EQ(scalarOn(ds->db, "SELECT COUNT(*) FROM meta_data"), entries);
    }
    // Another name on meta_data is still a field.
    messages.clear();
    EXPECT_EQ(addAuxField(ds, "meta_data", "row id"), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());

    // The reopen must still find the order of meta_data's entries although two of the three key
    // names are now ordinary columns.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
    const int32_t values[5] = {5, 4, 3, 2, 1};
    EXPECT_EQ(addIntColumn(ds, "c3", values, 0), 1);
    // On col_data _rowid_ now means the added field and no longer the row key, so the values 5, 4
    // and 3 land in that column while ids 1 to 3 stay as they are.
    EXPECT_EQ(setAuxFieldIntValues(ds, "col_data", "_rowid_", values, 3, nullptr), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // The names are stored in the caller's spelling, so OID stays in capitals.
    EXPECT_EQ(query(file, "SELECT value FROM meta_data WHERE table_name = 'meta_data' AND name = 'aux_field'"),
              (Rows{{text("rowid")}, {text("OID")}, {text("row id")}}));
    EXPECT_EQ(query(file, "SELECT name, \"_rowid_\" FROM col_data ORDER BY id"),
              (Rows{{text("c1"), integer(5)}, {text("c2"), integer(4)}, {text("c3"), integer(3)}}));
}

TEST_F(AuxFields3, CountsAgainstTheRowCount)
{
    // A count of 0 fails without a message, a negative count succeeds and writes nothing, and a
    // count above the five rows succeeds but fills just those five.
    struct Case {
        int32_t count;
        int32_t result;
        int filled;
    } cases[] = {{0, 0, 0}, {-1, 1, 0}, {3, 1, 3}, {5, 1, 5}, {7, 1, 5}};
    // The missing value in the fourth place is expected back as an ordinary integer, not as null.
    const int32_t values[7] = {10, -20, 30, missingValueInt(), 50, 60, 70};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        Dataset *ds = fiveRows();
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(addAuxField(ds, "row_data", "weight"), 1);
        EXPECT_EQ(setAuxFieldIntValues(ds, "row_data", "weight", values, c.count, recordProgress), c.result);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        Rows expected;
        // With a count of 3, rows 1 to 3 hold 10, -20 and 30, and rows 4 and 5 stay null.
        for (int i = 0; i < 5; i++) expected.push_back({integer(i + 1), i < c.filled ? integer(values[i]) : null()});
        EXPECT_EQ(query(file, "SELECT id, weight FROM row_data ORDER BY id"), expected);
        // A count of 7 must not create rows 6 and 7: the setters update rows and insert none.
        EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), "5");
    }
}

// The same three fields go on both tables, so one expected result serves for the first two rows of
// each.
TEST_F(AuxFields3, EachSetterKeepsItsStorageClass)
{
    const int32_t ints[2] = {7, -8};
    // The missing double comes back as negative infinity, which SQLite stores as a real; a NaN it
    // would have turned into null.
    const double doubles[2] = {0.25, missingValueDouble()};
    // The empty string must stay text of length 0 and not become null.
    const char *const strings[2] = {"it's", ""};
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    for (const char *table : {"row_data", "col_data"}) {
        for (const char *field : {"i", "d", "s"}) EXPECT_EQ(addAuxField(ds, table, field), 1);
        EXPECT_EQ(setAuxFieldIntValues(ds, table, "i", ints, 2, nullptr), 1);
        EXPECT_EQ(setAuxFieldDoubleValues(ds, table, "d", doubles, 2, nullptr), 1);
        EXPECT_EQ(setAuxFieldStringValues(ds, table, "s", strings, 2, nullptr), 1);
    }
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // The (i + 1)-th column written is col_data row i + 1.
    const Rows expected = {{integer(1), integer(7), real(0.25), text("it's")},
                           {integer(2), integer(-8), real(-HUGE_VAL), text("")}};
    EXPECT_EQ(query(file, "SELECT id, i, d, s FROM col_data ORDER BY id"), expected);
    EXPECT_EQ(query(file, "SELECT id, i, d, s FROM row_data WHERE id <= 2 ORDER BY id"), expected);
    // The setters were given two values, so the other three rows keep null in each field.
    EXPECT_EQ(query(file, "SELECT i, d, s FROM row_data WHERE id > 2"), Rows(3, {null(), null(), null()}));
}

// The setters find their rows by id, so a table without that column fails as the statement is
// prepared, before a value is written or progress is reported.
TEST_F(AuxFields3, SettersFailAtPreparationWithoutAnIdColumn)
{
    const int32_t ints[1] = {1};
    const double doubles[1] = {1};
    const char *const strings[1] = {"x"};
    struct Case {
        const char *table;
        const char *field;
        std::string message;
    } cases[] = {
        {"meta_data", "extra", "no such column: id"},
        {"row_data", "never_added", "no such column: never_added"},
        {"no_such_table", "x", "no such table: no_such_table"},
    };
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    // The field has to exist here, so that the message names the absent id and not extra.
    ASSERT_EQ(addAuxField(ds, "meta_data", "extra"), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        messages.clear();
        EXPECT_EQ(setAuxFieldIntValues(ds, c.table, c.field, ints, 1, recordProgress), 0);
        EXPECT_EQ(setAuxFieldDoubleValues(ds, c.table, c.field, doubles, 1, recordProgress), 0);
        EXPECT_EQ(setAuxFieldStringValues(ds, c.table, c.field, strings, 1, recordProgress), 0);
        // One message from each of the three setters, all with the same text, since the type of
        // the values plays no part in the failure.
        EXPECT_EQ(messages, std::vector<std::string>(3, c.message));
    }
    EXPECT_TRUE(progressCalls.empty());
    endDataset(ds, 0);
    // The string setter also records a width; a call that failed must not leave that entry.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM meta_data WHERE name = 'field_max_char_width'"), "0");
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM meta_data WHERE extra IS NOT NULL"), "0");
}

// Filling a string field records the length of its longest value in meta_data. The test follows
// that entry over two calls in two runs.
TEST_F(AuxFields3, StringWidthEntryAndItsSecondCall)
{
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addAuxField(ds, "row_data", "it's"), 1);
    // The longest value, \"nine byte\", has 9 bytes, and the width is stored as the digits \"9\"
    // in a blob.
    const char *const first[] = {"ab", "nine byte", "four"};
    EXPECT_EQ(setAuxFieldStringValues(ds, "row_data", "it's", first, 3, nullptr), 1);
    endDataset(ds, 0);
    EXPECT_EQ(query(file, "SELECT table_name, name, value, aux FROM meta_data WHERE name = 'field_max_char_width'"),
              (Rows{{text("row_data"), text("field_max_char_width"), text("it's"), blob("9")}}));

    // A second call adds a second entry, and its width goes to every entry of
    // that field.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    // The first string is three letters of two bytes each and checks that UTF-8 comes back
    // unchanged. The last one, with 12 bytes, sets the new width.
    const char *const second[] = {"\xc3\xa9\xc3\xa9\xc3\xa9", "", "twelve bytes"};
    EXPECT_EQ(setAuxFieldStringValues(ds, "row_data", "it's", second, 3, nullptr), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // Both entries hold 12, so the 9 of the first call has been overwritten and not merely
    // followed by a second entry.
    EXPECT_EQ(query(file, "SELECT table_name, name, value, aux FROM meta_data WHERE name = 'field_max_char_width' "
                          "ORDER BY rowid"),
              (Rows{{text("row_data"), text("field_max_char_width"), text("it's"), blob("12")},
                    {text("row_data"), text("field_max_char_width"), text("it's"), blob("12")}}));
    // The second call replaces the first three values, the middle one by an empty string; rows 4
    // and 5 were in neither call and remain null.
    EXPECT_EQ(query(file, "SELECT \"it's\" FROM row_data ORDER BY id"),
              (Rows{{text("\xc3\xa9\xc3\xa9\xc3\xa9")}, {text("")}, {text("twelve bytes")}, {null()}, {null()}}));
}

TEST_F(AuxFields3, ProgressStopAtZeroLeavesOneValue)
{
    const int32_t ints[3] = {1, 2, 3};
    const double doubles[3] = {1.5, 2.5, 3.5};
    const char *const strings[3] = {"a", "bb", "ccc"};
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    for (const char *field : {"i", "d", "s"}) ASSERT_EQ(addAuxField(ds, "row_data", field), 1);
    // Set after the fields are added; from here each setter is told to stop at its first report.
    stopAfter = 0;
    EXPECT_EQ(setAuxFieldIntValues(ds, "row_data", "i", ints, 3, recordProgress), 0);
    EXPECT_EQ(setAuxFieldDoubleValues(ds, "row_data", "d", doubles, 3, recordProgress), 0);
    EXPECT_EQ(setAuxFieldStringValues(ds, "row_data", "s", strings, 3, recordProgress), 0);
    // Each setter reports index 0 once and does not go on to index 1.
    EXPECT_EQ(progressCalls, (std::vector<int32_t>{0, 0, 0}));
    endDataset(ds, 0);
    // A stop asked for by the callback makes the setter return 0 but is not an error, so it gives
    // no message.
    EXPECT_TRUE(messages.empty());
    // The report comes after the write: row 1 already has its three values when the stop arrives,
    // and they are kept.
    EXPECT_EQ(query(file, "SELECT id, i, d, s FROM row_data WHERE i IS NOT NULL OR d IS NOT NULL OR s IS NOT NULL"),
              (Rows{{integer(1), integer(1), real(1.5), text("a")}}));
    // The width is recorded only when all the values have been written, so a stopped call leaves
    // no entry.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM meta_data WHERE name = 'field_max_char_width'"), "0");
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
}

// Aux fields add no name: both digests cover the columns and labels only.
TEST_F(AuxFields3, DigestsAreNotTouched)
{
    const int32_t ints[2] = {1, 2};
    const char *const strings[2] = {"x", "y"};
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(addAuxField(ds, "col_data", "unit"), 1);
    EXPECT_EQ(setAuxFieldStringValues(ds, "col_data", "unit", strings, 2, nullptr), 1);
    // The column inserts prepared at the start still work on the altered table.
    const int32_t values[5] = {9, 8, 7, 6, 5};
    // This column comes after the strings were set, so its unit stays null.
    EXPECT_EQ(addIntColumn(ds, "c3", values, 0), 1);
    // group is an SQL keyword, so the name works only if the statements quote it.
    EXPECT_EQ(addAuxField(ds, "row_data", "group"), 1);
    EXPECT_EQ(setAuxFieldIntValues(ds, "row_data", "group", ints, 2, nullptr), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // Each digest is taken over the names joined in order with nothing between them. c3, added
    // after the field, counts; unit and group do not.
    EXPECT_EQ(
        query(file, "SELECT table_name, value FROM meta_data WHERE name = 'field_MD5' ORDER BY rowid"),
        (Rows{{text("col_data"), text(referenceMd5("c1c2c3"))}, {text("row_data"), text(referenceMd5("r1r2r3r4r5"))}}));
    // Five int32 values make 20 bytes, so the data went into its own column even though the table
    // had gained one.
    EXPECT_EQ(query(file, "SELECT id, name, unit, length(data) FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("c1"), text("x"), integer(20)},
                    {integer(2), text("c2"), text("y"), integer(20)},
                    {integer(3), text("c3"), null(), integer(20)}}));
}

// On a bare handle each statement commits by itself, and the stored digests
// stay as they were.
TEST_F(AuxFields3, BareHandleCommitsEachStatement)
{
    Dataset *ds = fiveRows();
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 0);
    // The rowid is read as well, so an entry deleted and written again under another key would
    // show as a change.
    const Rows digests = query(file, "SELECT rowid, table_name, value FROM meta_data WHERE name = 'field_MD5'");

    const double doubles[5] = {0.5, 1.5, 2.5, 3.5, 4.5};
    ds = openStrov(file.c_str(), collectMessage, 0);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(addAuxField(ds, "row_data", "score"), 1);
    EXPECT_EQ(setAuxFieldDoubleValues(ds, "row_data", "score", doubles, 5, nullptr), 1);
    // Autocommit is on only while no transaction is open, so nothing is waiting for a commit.
    EXPECT_EQ(sqlite3_get_autocommit(ds->db), 1);
    // Read by path while ds is still open: 0.5 + 1.5 + 2.5 + 3.5 + 4.5 is 12.5, so the values have
    // already reached the file.
    EXPECT_EQ(scalar(file, "SELECT SUM(score) FROM row_data"), "12.5");
    // With no transaction open there is nothing to undo, and the sum below must stay the same.
    rollback(ds);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(scalar(file, "SELECT SUM(score) FROM row_data"), "12.5");
    EXPECT_EQ(query(file, "SELECT rowid, table_name, value FROM meta_data WHERE name = 'field_MD5'"), digests);

    // The message callback is given when a dataset is opened, so without a dataset a call can only
    // return 0 in silence. The values are null too, so they must not be read first.
    EXPECT_EQ(addAuxField(nullptr, "row_data", "x"), 0);
    EXPECT_EQ(setAuxFieldIntValues(nullptr, "row_data", "x", nullptr, 1, nullptr), 0);
    EXPECT_EQ(setAuxFieldDoubleValues(nullptr, "row_data", "x", nullptr, 1, nullptr), 0);
    EXPECT_EQ(setAuxFieldStringValues(nullptr, "row_data", "x", nullptr, 1, nullptr), 0);
    EXPECT_TRUE(messages.empty());
}
