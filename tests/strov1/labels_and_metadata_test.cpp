/*
 * Checks what the version-1 calls for dataset metadata, column properties and row labels leave in
 * the file. A test starts a dataset on a path in its own directory, runs the calls inside
 * printedBy to compare what they print, ends the dataset and reads the tables back with SQL. The
 * end has to come before the queries, because the run is one open transaction whose rows another
 * connection sees once it is committed.
 */
#include <gtest/gtest.h>

#include <string>

#include "strov1/dataset.h"
#include "strov1/strov1.h"
#include "tests/strov1/printed.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

// gtest builds a new object for each test, so the tests share no file. The order of the members
// matters: file is initialised from dir, and members are initialised in the order they are
// declared.
class LabelsAndMetadata : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir.path("set.strov");
};

// Three values each, to match the datasets started with 3 rows: the column writers get no array
// length, so the row count given at the start decides how much they read.
const int32_t ints[3] = {1, 2, 3};
const double doubles[3] = {0.5, 1.5, 2.5};

} // namespace

TEST_F(LabelsAndMetadata, DatasetEntriesFollowTheStandardOnesInOrder)
{
    Dataset *ds = startDataset(file.c_str(), "meta", 0);
    ASSERT_NE(ds, nullptr);
    const char *const names[] = {"owner", "owner", "it's"};
    const char *const values[] = {"ann", "bob", "quoted 'value'"};
    EXPECT_EQ(printedBy([&] {
                  EXPECT_EQ(setDatasetMetaData(ds, names, values, 3), 1);
                  // A count of zero or below returns 1 and adds no row, and at zero the arrays may
                  // be null. setColumnMetaNames differs: it answers a negative count with 0 and
                  // the misuse line.
                  EXPECT_EQ(setDatasetMetaData(ds, nullptr, nullptr, 0), 1);
                  EXPECT_EQ(setDatasetMetaData(ds, names, values, -1), 1);
              }),
              "");
    endDataset(ds);
    // Rowids 1 to 3 belong to the name, provider and version entries of the start. The repeated
    // owner is expected as two rows, so an entry is added and never replaces an earlier one.
    EXPECT_EQ(
        query(file, "SELECT name, value FROM meta_data WHERE rowid > 3 ORDER BY rowid"),
        (Rows{{text("owner"), text("ann")}, {text("owner"), text("bob")}, {text("it's"), text("quoted 'value'")}}));
}

// Property columns follow data in the order given, of exactly the names
// given: a single quote and a name far past any fixed text area included.
TEST_F(LabelsAndMetadata, PropertiesAreSetOnlyOnColumnsWrittenWithValues)
{
    const std::string longName = "unit of " + std::string(1000, 'x');
    const char *const names[] = {"unit", "it's", longName.c_str()};
    const char *const values[] = {"kg", "x'y", "long"};
    Dataset *ds = startDataset(file.c_str(), "props", 3);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(printedBy([&] {
                  // Before any names the values are ignored.
                  EXPECT_EQ(addIntColumn(ds, "early", ints, values), 1);
                  EXPECT_EQ(setColumnMetaNames(ds, names, 3), 1);
                  EXPECT_EQ(addIntColumn(ds, "with", ints, values), 1);
                  EXPECT_EQ(addDoubleColumn(ds, "without", doubles, nullptr), 1);
              }),
              "");
    endDataset(ds);

    // cid counts from 0 and the six columns of the format take 0 to 5, so property columns begin
    // at 6.
    EXPECT_EQ(query(file, "SELECT name, type FROM pragma_table_info('col_data') WHERE cid > 5 ORDER BY cid"),
              (Rows{{text("unit"), text("TEXT")}, {text("it's"), text("TEXT")}, {text(longName), text("TEXT")}}));
    // SQLite can read an unknown double-quoted name as a string, so it is the check above that
    // proves these are columns.
    EXPECT_EQ(query(file, "SELECT name, unit, \"it's\", \"" + longName + "\" FROM col_data ORDER BY id"),
              (Rows{{text("early"), null(), null(), null()},
                    {text("with"), text("kg"), text("x'y"), text("long")},
                    {text("without"), null(), null(), null()}}));
}

// A name that already is a column fails the call at that name: the columns
// added before it stay, the names remembered before stay in use, and the
// end still commits everything.
TEST_F(LabelsAndMetadata, FailedNamesKeepTheNamesRememberedBefore)
{
    Dataset *ds = startDataset(file.c_str(), "props", 3);
    ASSERT_NE(ds, nullptr);
    const char *const first[] = {"unit"};
    // Taken in order: scale becomes a column, name collides with the format's own column, and
    // never is not reached.
    const char *const second[] = {"scale", "name", "never"};
    const char *const cm[] = {"cm"};
    const char *const m[] = {"m", "ignored", "ignored"};
    EXPECT_EQ(printedBy([&] {
                  EXPECT_EQ(setColumnMetaNames(ds, first, 1), 1);
                  EXPECT_EQ(addIntColumn(ds, "before", ints, cm), 1);
              }),
              "");
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(setColumnMetaNames(ds, second, 3), 0); }),
              "SQLite Error: duplicate column name: name\n");
    EXPECT_EQ(printedBy([&] {
                  // One name is still remembered, unit, so m[0] goes there and the other two
                  // values are not used. The column scale exists by now but stays NULL.
                  EXPECT_EQ(addIntColumn(ds, "after", ints, m), 1);
                  // A negative count changes nothing either.
                  EXPECT_EQ(setColumnMetaNames(ds, second, -1), 0);
              }),
              misuse);
    endDataset(ds);

    EXPECT_EQ(query(file, "SELECT name FROM pragma_table_info('col_data') WHERE cid > 5 ORDER BY cid"),
              (Rows{{text("unit")}, {text("scale")}}));
    EXPECT_EQ(query(file, "SELECT name, unit, scale FROM col_data ORDER BY id"),
              (Rows{{text("before"), text("cm"), null()}, {text("after"), text("m"), null()}}));
}

// A column's row is inserted first and its properties are set afterwards, one at a time. With
// scale gone, unit has already received its value when the call fails, and neither the row nor
// that value is taken back.
TEST_F(LabelsAndMetadata, FailedPropertyKeepsTheColumnRow)
{
    Dataset *ds = startDataset(file.c_str(), "props", 3);
    ASSERT_NE(ds, nullptr);
    const char *const names[] = {"unit", "scale"};
    const char *const values[] = {"kg", "2"};
    ASSERT_EQ(setColumnMetaNames(ds, names, 2), 1);
    // The remembered name no longer has its column.
    ASSERT_EQ(sqlite3_exec(ds->db, "ALTER TABLE col_data DROP COLUMN scale;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(addIntColumn(ds, "kept", ints, values), 0); }),
              "SQLite Error: no such column: scale\n");
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT name, unit, data FROM col_data"),
              (Rows{{text("kept"), text("kg"), blob(bytesOf(ints, 12))}}));
}

// The second call fails while adding the label column, before it touches labels or header, so the
// first call's values must survive it. With 0 rows the column and the header are still written.
TEST_F(LabelsAndMetadata, RowLabelsGoOnceIntoTheirRowsWithTheHeader)
{
    struct Case {
        int32_t rows;
        Rows labelled;
    } cases[] = {
        {3, Rows{{integer(1), text("r1")}, {integer(2), text("")}, {integer(3), text("it's")}}},
        {0, Rows{}},
    };
    // Both cases use the same path; the start replaces the file the case before left there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        const char *const labels[] = {"r1", "", "it's"};
        const char *const others[] = {"x", "y", "z"};
        Dataset *ds = startDataset(file.c_str(), "labels", c.rows);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(printedBy([&] { EXPECT_EQ(addRowLabels(ds, "Gene", labels), 1); }), "");
        EXPECT_EQ(printedBy([&] { EXPECT_EQ(addRowLabels(ds, "Again", others), 0); }),
                  "SQLite Error: duplicate column name: label\n");
        endDataset(ds);

        EXPECT_EQ(query(file, "SELECT name, type FROM pragma_table_info('row_data') ORDER BY cid"),
                  (Rows{{text("id"), text("INT")}, {text("label"), text("TEXT")}}));
        EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"), c.labelled);
        // The header is the fourth entry, after the three standard ones. A single row here also
        // shows that the refused call did not store its own header.
        EXPECT_EQ(query(file, "SELECT rowid, value FROM meta_data WHERE name = 'Row Label Header'"),
                  (Rows{{integer(4), text("Gene")}}));
    }
}

// The arguments are checked before anything is changed: row_data keeps its id column alone and
// meta_data its three standard entries, so no header is left without labels.
TEST_F(LabelsAndMetadata, MissingLabelsAreRefusedBeforeTheColumnIsAdded)
{
    Dataset *ds = startDataset(file.c_str(), "labels", 2);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(addRowLabels(ds, "Gene", nullptr), 0); }), misuse);
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM pragma_table_info('row_data')"), (Rows{{integer(1)}}));
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM meta_data"), (Rows{{integer(3)}}));
}
