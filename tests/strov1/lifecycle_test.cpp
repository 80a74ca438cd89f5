/*
 * Checks the version-1 start and end: the exact schema and rows of a new file, the starts that
 * must fail, and a run whose transaction disappears halfway. The start replaces an old file, opens
 * the transaction and creates the tables in it, and the end commits them. Calls run inside
 * printedBy, so that a success is also checked to print nothing and a failure to print its one
 * line. The file is queried after the end, when the result is committed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "strov1/dataset.h"
#include "strov1/strov1.h"
#include "tests/strov1/printed.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

class Lifecycle : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir.path("set.strov");
};

} // namespace

TEST_F(Lifecycle, NewFileHasTheExactSchemaIdsAndEntries)
{
    // These bytes are no SQLite database, so the start could not work on the file as it is and has
    // to replace it.
    writeFileBytes(file, "an older file that must go");
    Dataset *ds = nullptr;
    EXPECT_EQ(printedBy([&] {
                  ds = startDataset(file.c_str(), "demo", 3);
                  endDataset(ds);
              }),
              "");
    ASSERT_NE(ds, nullptr);

    // sqlite_master keeps the text of each CREATE statement, so spacing counts in this comparison.
    // The name filter drops sqlite_sequence, the table SQLite adds for AUTOINCREMENT, and the
    // order by rowid is the order of creation.
    EXPECT_EQ(query(file, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY rowid"),
              (Rows{{text("col_data"), text("CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name "
                                            "TEXT, type INT, string_format INT, string_values TEXT, data BLOB )")},
                    {text("row_data"), text("CREATE TABLE row_data ( id INT PRIMARY KEY )")},
                    {text("meta_data"), text("CREATE TABLE meta_data ( name  TEXT, value, TEXT)")}}));
    EXPECT_EQ(scalar(file, "PRAGMA encoding"), "UTF-8");

    // As SQLite reads it, the meta_data statement declares a third column
    // named TEXT; entries leave it NULL.
    EXPECT_EQ(query(file, "SELECT name, type FROM pragma_table_info('meta_data') ORDER BY cid"),
              (Rows{{text("name"), text("TEXT")}, {text("value"), text("")}, {text("TEXT"), text("")}}));
    EXPECT_EQ(query(file, "SELECT name, value, \"TEXT\" FROM meta_data ORDER BY rowid"),
              (Rows{{text("name"), text("demo"), null()},
                    {text("provider"), text("Wendrake"), null()},
                    {text("version"), text("1.0"), null()}}));

    // Without row labels row_data is the ids alone.
    EXPECT_EQ(query(file, "SELECT name, type, pk FROM pragma_table_info('row_data')"),
              (Rows{{text("id"), text("INT"), integer(1)}}));
    // SELECT * returns one cell per row here, so an extra column would fail the comparison. The
    // ids run from 1 to the row count, without a zero.
    EXPECT_EQ(query(file, "SELECT * FROM row_data ORDER BY rowid"), (Rows{{integer(1)}, {integer(2)}, {integer(3)}}));
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM col_data"), (Rows{{integer(0)}}));
}

// Zero is the smallest row count the start accepts; -1 is refused as misuse in the table of failed
// starts.
TEST_F(Lifecycle, ZeroRowsGiveAnEmptyRowTable)
{
    Dataset *ds = startDataset(file.c_str(), "empty", 0);
    ASSERT_NE(ds, nullptr);
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM row_data"), (Rows{{integer(0)}}));
}

TEST_F(Lifecycle, NameWithQuotesIsStoredAsGiven)
{
    Dataset *ds = startDataset(file.c_str(), "it's \"quoted\"", 1);
    ASSERT_NE(ds, nullptr);
    endDataset(ds);
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'name'"), "it's \"quoted\"");
}

TEST_F(Lifecycle, FailedStartsReturnNullAndPrintOneLine)
{
    // The parent directory does not exist, and SQLite creates files but no directories, so the
    // open itself fails.
    std::string missingDir = dir.path("no-such-dir/set.strov");
    struct Case {
        const char *what;
        std::string path;
        int32_t rowCount;
        std::string printed;
        // False means that the old file is not checked, as that case's path points elsewhere.
        bool oldFileStays;
    } cases[] = {
        {"negative row count", file, -1, misuse, true},
        {"null path", "", 0, misuse, true},
        {"cannot open", missingDir, 2, "Error opening " + missingDir + ": unable to open database file\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(file, "the file before");
        // A std::string cannot be null, so an empty path in the table is turned into the null
        // pointer here.
        const char *path = c.path.empty() ? nullptr : c.path.c_str();
        // A non-null value that is never dereferenced: it shows that the null found afterwards was
        // returned by the start.
        Dataset *ds = reinterpret_cast<Dataset *>(1);
        EXPECT_EQ(printedBy([&] { ds = startDataset(path, "demo", c.rowCount); }), c.printed);
        EXPECT_EQ(ds, nullptr);
        // A refused count touches nothing, not even the file at the path.
        if (c.oldFileStays) {
            EXPECT_EQ(fileBytes(file), "the file before");
        }
    }
}

// Clearing the way for a new file must not remove a directory of that name. The start fails at the
// open instead, and stat confirms that the directory is still there.
TEST_F(Lifecycle, StartLeavesADirectoryAtThePath)
{
    ASSERT_TRUE(makeDirectory(file));
    Dataset *ds = reinterpret_cast<Dataset *>(1);
    EXPECT_EQ(printedBy([&] { ds = startDataset(file.c_str(), "demo", 2); }),
              "Error opening " + file + ": unable to open database file\n");
    EXPECT_EQ(ds, nullptr);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// After a rollback the connection is in autocommit mode, where a write would be committed on its
// own and leave pieces of a dataset in the file. The nine writers must notice that the transaction
// is gone and refuse with the same line, before they run into the missing tables.
TEST_F(Lifecycle, ARunRolledBackUnderneathWritesNothingMore)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 2);
    ASSERT_NE(ds, nullptr);
    // What SQLite does by itself after a full disk or an I/O error: the
    // tables, created in the run, are gone with it.
    ASSERT_EQ(sqlite3_exec(ds->db, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    const int32_t ints[2] = {1, 2};
    const double doubles[2] = {1, 2};
    const unsigned char bytes[2] = {1, 0};
    const uint32_t words[1] = {3};
    const char *texts[] = {"a", "b"};
    const char *names[] = {"unit"};
    const char *labels[] = {"r1", "r2"};
    const std::string aborted = "SQLite Error: query aborted\n";
    // The writers differ in their parameters, so each call is wrapped in a function without any;
    // the name is there to tell the cases apart in a failure.
    struct Case {
        const char *call;
        std::function<int32_t()> write;
    } cases[] = {
        {"setDatasetMetaData", [&] { return setDatasetMetaData(ds, names, texts, 1); }},
        {"setColumnMetaNames", [&] { return setColumnMetaNames(ds, names, 1); }},
        {"addBoolColumn", [&] { return addBoolColumn(ds, "b", bytes, nullptr); }},
        {"addPackedBoolColumn", [&] { return addPackedBoolColumn(ds, "p", words, 1, nullptr); }},
        {"addIntColumn", [&] { return addIntColumn(ds, "i", ints, nullptr); }},
        {"addDoubleColumn", [&] { return addDoubleColumn(ds, "d", doubles, nullptr); }},
        {"addStrColumn", [&] { return addStrColumn(ds, "s", ints, texts, 2, 0, nullptr); }},
        {"addStr4Column", [&] { return addStr4Column(ds, "q", bytes, texts, 2, 0, nullptr); }},
        {"addRowLabels", [&] { return addRowLabels(ds, "id", labels); }},
    };
    for (const Case &c : cases) {
        // Starts as the success value, so the 0 checked below must come from the call.
        int32_t result = 1;
        EXPECT_EQ(printedBy([&] { result = c.write(); }), aborted) << c.call;
        EXPECT_EQ(result, 0) << c.call;
    }
    // With no transaction left to commit, the end still closes the handle without printing an
    // error.
    EXPECT_EQ(printedBy([&] { endDataset(ds); }), "");
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM sqlite_master"), "0");
}
