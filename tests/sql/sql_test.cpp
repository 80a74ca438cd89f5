/* The extension loaded into a connection of this process's SQLite, as the
   sqlite3 shell and Python load it, over files the writers made: the rows,
   the rowid constraints, the refusals, and the reader's messages for files
   it refuses (the sanitizer build runs these too). */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "strovread/strovread.h"
#include "tests/sql/datasets.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_files.h"

using namespace readertest;
using namespace strovtest;

namespace {

/* A connection with the extension loaded. */
class Connection {
public:
    // Failures are recorded with ADD_FAILURE, which lets the test go on, because the fatal
    // assertions return from their function and cannot be used in a constructor.
    explicit Connection(const std::string &path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
        // SQLite refuses sqlite3_load_extension on a connection until loading is enabled, so this
        // has to come first.
        sqlite3_enable_load_extension(db_, 1);
        char *error = nullptr;
        if (sqlite3_load_extension(db_, STROV_SQL_LIBRARY, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << "cannot load " << STROV_SQL_LIBRARY << ": " << (error ? error : "");
        // error is still null when the load succeeded, and sqlite3_free takes a null pointer as a
        // no-op.
        sqlite3_free(error);
    }
    // sqlite3_close refuses to close a connection with unfinalized statements. run finalizes what
    // it prepares, so a test that steps statements of its own must do the same before the
    // connection goes.
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    sqlite3 *db() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// Rows read before a failure stay in rows beside the error, so a test that expects no rows at all
// has to check both.
struct Result {
    std::string error; // "" when the statement ran to its end
    std::vector<std::string> names;
    Rows rows;
};

// Runs the first statement of sql and gathers its whole result. The pointer to the rest of the
// text is passed as null, so anything after the first semicolon is ignored; tests that need
// several statements on a connection call sqlite3_exec.
Result run(sqlite3 *db, const std::string &sql)
{
    Result result;
    sqlite3_stmt *statement = nullptr;
    // A failed prepare leaves statement null, so there is nothing to finalize on this return.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        result.error = sqlite3_errmsg(db);
        return result;
    }
    // The names are taken before the first step, so they are there even when the statement gives
    // no row or fails while running.
    for (int k = 0; k < sqlite3_column_count(statement); ++k) result.names.push_back(sqlite3_column_name(statement, k));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int k = 0; k < sqlite3_column_count(statement); ++k) {
            switch (sqlite3_column_type(statement, k)) {
                case SQLITE_INTEGER:
                    row.push_back(integer(sqlite3_column_int64(statement, k)));
                    break;
                case SQLITE_FLOAT:
                    row.push_back(real(sqlite3_column_double(statement, k)));
                    break;
                case SQLITE_TEXT:
                    // The length comes from sqlite3_column_bytes, so a zero byte inside a text
                    // does not cut it short.
                    row.push_back(text(std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, k)),
                                                   static_cast<size_t>(sqlite3_column_bytes(statement, k)))));
                    break;
                default:
                    // This takes SQLITE_NULL and also SQLITE_BLOB, so a blob in a result compares
                    // equal to a missing value.
                    row.push_back(null());
                    break;
            }
        }
        result.rows.push_back(row);
    }
    // The message is copied before the finalize, while the failed step is still the connection's
    // latest error.
    if (rc != SQLITE_DONE) result.error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return result;
}

std::vector<std::string> namesOf(int version)
{
    return version == 3 ? v3Names() : version == 2 ? v2Names() : v1Names();
}

/* What row k of dataset column `column` must look like in SQL, from the
   arrays the writers stored and the kind the reader tells. */
Cell expectedCell(strov_file *file, int64_t column, size_t k)
{
    const Data &d = data();
    switch (strov_column_kind(file, column)) {
        case STROV_KIND_BOOL:
            return integer(d.flags[k]);
        case STROV_KIND_INT32:
            // The smallest int32 is the mark of a missing value, which SQL shows as NULL. Floats
            // use the lowest finite float and doubles an infinity of either sign for the same
            // purpose.
            return d.ints[k] == std::numeric_limits<int32_t>::min() ? null() : integer(d.ints[k]);
        case STROV_KIND_FLOAT32:
            return d.floats[k] == -std::numeric_limits<float>::max() ? null() : real(d.floats[k]);
        case STROV_KIND_DOUBLE:
            return std::isinf(d.doubles[k]) ? null() : real(d.doubles[k]);
        case STROV_KIND_STRING:
            // The missing mark has to be tested before the lookup: as a size_t it would index far
            // outside the strings.
            return d.codes[k] == std::numeric_limits<int32_t>::min() ? null()
                                                                     : text(d.strings[static_cast<size_t>(d.codes[k])]);
        case STROV_KIND_STR4:
            // A column of this kind may have no string table, and then its bare codes are what SQL
            // shows.
            return strov_column_has_string_table(file, column) ? text(d.str4Strings[d.str4[k]]) : integer(d.str4[k]);
        default:
            // A text no column holds makes the comparison fail visibly when the reader reports a
            // kind that has no case here.
            return text("a kind the test does not know");
    }
}

/* The message the reader gives when it opens the file of the connection's
   main database (by the name SQLite gives it, as the table does), "" when it
   opens it. */
std::string openMessage(const Connection &c)
{
    // The tests compare this text with the error SQL gives, so the reader's wording can change
    // without a change in them.
    strov_error error{};
    strov_file *file = strov_open(sqlite3_db_filename(c.db(), "main"), &error);
    // After the close the pointer is only compared with null, not followed.
    strov_close(file);
    return file ? "" : error.message;
}

// Gives each test a fresh file of the version under test in a directory of its own, so a test may
// damage or write to it without touching the others.
class Versions : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on path
        // naming a written file.
        if (!haveVersion(GetParam())) GTEST_SKIP() << "no version-" << GetParam() << " library on this processor";
        path = dir.path("v" + std::to_string(GetParam()) + ".strov");
        writeVersion(GetParam(), path);
    }
    TempDir dir;
    std::string path;
};

} // namespace

TEST_P(Versions, EveryRowWithItsLabelAndValues)
{
    // The file is opened a second time through the reader itself, because expectedCell needs the
    // kinds of the columns while the rows come from SQL.
    strov_error error{};
    strov_file *file = strov_open(path.c_str(), &error);
    ASSERT_NE(file, nullptr) << error.message;
    Connection c(path);
    // There is no ORDER BY, so the comparison below also requires that a plain scan gives the rows
    // in rowid order.
    Result r = run(c.db(), "SELECT rowid, * FROM strov");
    ASSERT_EQ(r.error, "");
    std::vector<std::string> names = {"rowid", "label"};
    for (const std::string &name : namesOf(GetParam())) names.push_back(name);
    EXPECT_EQ(r.names, names);
    Rows expected;
    // Rowids start at 1 and the arrays at 0: k = 0 is rowid 1 with labels[0]. The label comes
    // before the dataset's columns, as in the names above.
    for (size_t k = 0; k < static_cast<size_t>(rows); ++k) {
        std::vector<Cell> row = {integer(static_cast<long long>(k) + 1), text(data().labels[k])};
        for (int64_t column = 0; column < strov_column_count(file); ++column)
            row.push_back(expectedCell(file, column, k));
        expected.push_back(row);
    }
    EXPECT_EQ(r.rows, expected);
    strov_close(file);
}

TEST_P(Versions, DeclaredTypesByKind)
{
    Connection c(path);
    Result r = run(c.db(), "SELECT name, type FROM pragma_table_info('strov')");
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows[0], (std::vector<Cell>{text("label"), text("TEXT")}));
    // Indexed by the reader's kind number, so the order has to follow the STROV_KIND_ values, and
    // a new kind needs an entry here. Entry 0 is a filler.
    const char *types[] = {"", "INTEGER", "INTEGER", "REAL", "REAL", "TEXT", "TEXT"};
    strov_error error{};
    strov_file *file = strov_open(path.c_str(), &error);
    ASSERT_NE(file, nullptr);
    // The label takes row 0 of the table info, so dataset column k is at row k + 1. This assertion
    // keeps the loop's indexing within the rows.
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(strov_column_count(file)) + 1);
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        const int kind = strov_column_kind(file, k);
        // A STR4 column without a string table shows its codes, so it is declared INTEGER although
        // the table of types says TEXT for its kind.
        const bool codesOnly = kind == STROV_KIND_STR4 && !strov_column_has_string_table(file, k);
        EXPECT_EQ(r.rows[static_cast<size_t>(k) + 1][1], text(codesOnly ? "INTEGER" : types[kind])) << k;
    }
    strov_close(file);
}

TEST_P(Versions, WritesAreRefusedAndTheFileStaysAsItWas)
{
    // The bytes are read before the connection exists and again after the inner block has closed
    // it, so a write made at opening, by a refused statement or at closing would show.
    const std::string before = fileBytes(path);
    {
        Connection c(path);
        const std::string first = namesOf(GetParam())[0];
        // The DELETE statements are wrapped in std::string because a braced list in a range for
        // needs elements of one type, and the first two are already strings.
        for (const std::string &sql :
             {"INSERT INTO strov (\"" + first + "\") VALUES (1)", "UPDATE strov SET \"" + first + "\" = 0",
              std::string("DELETE FROM strov"), std::string("DELETE FROM strov WHERE rowid = 1")})
            EXPECT_EQ(run(c.db(), sql).error, "table strov may not be modified") << sql;
        // A table stored in the file would change it.
        EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE main.other USING strov").error,
                  "strov: create the table in temp (CREATE VIRTUAL TABLE temp.other USING strov(schema)): a table "
                  "stored in main would change that database's file");
        // The refusals must leave the connection usable and the table complete.
        EXPECT_EQ(run(c.db(), "SELECT count(*) FROM strov").rows, Rows{{integer(rows)}});
    }
    EXPECT_EQ(fileBytes(path), before);
}

// The tests are numbered by position, not by version: the suffixes 0, 1 and 2 stand for versions
// 3, 2 and 1.
INSTANTIATE_TEST_SUITE_P(Sql, Versions, ::testing::Values(3, 2, 1));

TEST(Sql, RowidConstraintsGiveExactlyTheirRows)
{
    TempDir dir;
    const std::string path = dir.path("v3.strov");
    writeV3(path);
    Connection c(path);
    struct Case {
        const char *where;
        std::vector<long long> rowids;
    };
    // The file has 9 rows, so rowids 0, 10 and 12 in the cases lie just outside it.
    const std::vector<long long> all = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The bounds follow SQLite's comparison rules. Fractions fall between rows, so >= 8.5 begins
    // at 9 and = 2.5 finds none. A comparison with NULL is not true for any row. '4' is converted
    // to a number because rowid is an integer, while 'x' stays a text and sorts after all numbers,
    // so < 'x' keeps the 9 rows and > 'x' none. The ends of the 64-bit range and 1e300 check that
    // a bound neither wraps nor overflows.
    const Case cases[] = {
        {"rowid = 3", {3}},
        {"rowid BETWEEN 2 AND 4", {2, 3, 4}},
        {"rowid > 7", {8, 9}},
        {"rowid >= 8.5", {9}},
        {"rowid < 2.5", {1, 2}},
        {"rowid <= 2.5 AND rowid > 0.5", {1, 2}},
        {"rowid = 2.5", {}},
        {"rowid = NULL", {}},
        {"rowid > NULL", {}},
        {"rowid > 100", {}},
        {"rowid < -5", {}},
        {"rowid = 0", {}},
        {"rowid = 10", {}},
        {"rowid = '4'", {4}},
        {"rowid < 'x'", all},
        {"rowid > 'x'", {}},
        {"rowid > 3 AND rowid > 5 AND rowid <= 7", {6, 7}},
        {"rowid IN (2, 9, 12)", {2, 9}},
        {"rowid >= 9223372036854775807", {}},
        {"rowid > -9223372036854775808", all},
        {"rowid < 1e300", all},
        {"rowid > -1e300 AND rowid < 3", {1, 2}},
        {"rowid BETWEEN 5 AND 3", {}},
        {"rowid = 3 OR rowid = 7", {3, 7}},
    };
    for (const Case &k : cases) {
        Result r = run(c.db(), std::string("SELECT rowid FROM strov WHERE ") + k.where);
        ASSERT_EQ(r.error, "") << k.where;
        Rows expected;
        for (long long rowid : k.rowids) expected.push_back({integer(rowid)});
        // Rows compare in order, so a constraint must also give its rows ascending, although no
        // statement here asks for an order.
        EXPECT_EQ(r.rows, expected) << k.where;
    }
    // A descending order has to hold whether the table or SQLite's sorter provides it.
    Result down = run(c.db(), "SELECT rowid FROM strov WHERE rowid > 6 ORDER BY rowid DESC");
    EXPECT_EQ(down.rows, (Rows{{integer(9)}, {integer(8)}, {integer(7)}}));
    // Rowid 7 pairs with 8, whose label is labels[7], and 8 pairs with 9. Rowid 9 has no successor
    // and drops out of the join.
    Result joined = run(c.db(), "SELECT a.rowid, b.label FROM strov a JOIN strov b ON b.rowid = a.rowid + 1 "
                                "WHERE a.rowid >= 7");
    EXPECT_EQ(joined.rows, (Rows{{integer(7), text(data().labels[7])}, {integer(8), text(data().labels[8])}}));
}

/* Only the rows and the columns a statement asks for are read: a damaged
   column or row outside them goes unnoticed, and inside them is the
   reader's error. */
TEST(Sql, ReadsOnlyTheRowsAndColumnsAsked)
{
    TempDir dir;
    const std::string path = dir.path("v3.strov");
    writeV3(path);
    // Row 4 of "colour" holds code 3, past its table of 3 strings.
    exec(path, "UPDATE col_data SET data = X'000000000100000002000000030000000000000000000000000000000000000000000000' "
               "WHERE id = 5; UPDATE col_data SET type = 9 WHERE id = 2;");
    Connection c(path);
    // The range begins one row after the damaged code, so a reader that checked the whole column
    // would fail here.
    EXPECT_EQ(run(c.db(), "SELECT count(colour) FROM strov WHERE rowid BETWEEN 5 AND 9").rows, (Rows{{integer(5)}}));
    EXPECT_EQ(run(c.db(), "SELECT colour FROM strov WHERE rowid < 4").rows,
              (Rows{{text("red")}, {text("")}, {text("gr\xc3\xbcn")}}));
    // "flags" is intact while columns 2 and 5 are damaged, so this passes only if the other
    // columns are left alone.
    EXPECT_EQ(run(c.db(), "SELECT sum(flags) FROM strov").error, "");
    EXPECT_EQ(run(c.db(), "SELECT colour FROM strov").error, "column 5 \"colour\" row 4: code 3 is outside its table "
                                                             "of 3 strings");
    // The unknown type did not stop the opening or the statements above; it becomes an error once
    // this column is asked for.
    EXPECT_EQ(run(c.db(), "SELECT count FROM strov WHERE rowid = 2").error, "column 2 \"count\": unknown type 9");
}

/* Files of many rows cross the cursors' blocks; two cursors over one table
   keep their own. */
TEST(Sql, ManyRowsInBlocks)
{
    TempDir dir;
    const std::string path = dir.path("rows.strov");
    // One row past 300000, so that no block of a round size ends exactly at the end of the file.
    const long long n = 300001;
    sqltest::writeRows(path, n);
    long long sum = 0, present = 0;
    // The totals are built with the same rule the writer used. Of 300001 rows 300 are missing (k =
    // 999 to 299999), which leaves present = 299701. The neighbour join further down finds one
    // fewer, because the last row has a value but no successor.
    for (long long k = 0; k < n; ++k)
        if (!sqltest::rowsMissing(k)) sum += k, ++present;
    Connection c(path);
    Result r = run(c.db(), "SELECT count(*), count(i), sum(i), sum(x), max(rowid) FROM strov");
    ASSERT_EQ(r.error, "");
    // x is k / 4, and k runs from 0 to n - 1, so its sum is (n - 1) * n / 2 / 4. count(i) and
    // sum(i) pass over the missing rows, while count(*) includes them.
    EXPECT_EQ(r.rows, (Rows{{integer(n), integer(present), integer(sum), real(static_cast<double>(n - 1) * n / 8),
                             integer(n)}}));
    Rows expected;
    // The rowids are the first and last rows and both sides of 65536, 131072 and 262144, where an
    // error of one row at a block's edge would show. The query also asks for 300002, which does
    // not exist and must add nothing.
    for (long long rowid : {1LL, 65536LL, 65537LL, 131072LL, 131073LL, 262144LL, 262145LL, 300001LL}) {
        const long long k = rowid - 1;
        expected.push_back({integer(rowid), text("r" + std::to_string(k)),
                            sqltest::rowsMissing(k) ? null() : integer(k), real(static_cast<double>(k) / 4),
                            text(std::string(1, static_cast<char>('a' + k % 3)))});
    }
    EXPECT_EQ(run(c.db(), "SELECT rowid, label, i, x, s FROM strov WHERE rowid IN (1, 65536, 65537, 131072, 131073, "
                          "262144, 262145, 300001, 300002)")
                  .rows,
              expected);
    // Every row against its neighbour, through two cursors.
    EXPECT_EQ(run(c.db(), "SELECT count(*) FROM strov a JOIN strov b ON b.rowid = a.rowid + 1 "
                          "WHERE b.label = 'r' || (a.i + 1) AND b.s = char(97 + (a.rowid % 3))")
                  .rows,
              (Rows{{integer(present - 1)}}));
    // Eleven rows remain, k = 299990 to 300000. The first has k % 3 = 2, so the strings run c, a,
    // b, c and so on to a final a: 4 of a, 3 of b, 4 of c.
    EXPECT_EQ(run(c.db(), "SELECT s, count(*) FROM strov WHERE rowid > 299990 GROUP BY s ORDER BY s").rows,
              (Rows{{text("a"), integer(4)}, {text("b"), integer(3)}, {text("c"), integer(4)}}));
}

TEST(Sql, AttachedDatasetsThroughTempTables)
{
    if (!haveVersion(2)) GTEST_SKIP() << "no version-2 library on this processor";
    TempDir dir;
    // The space and the quotes in the second name check that a path with such characters reaches
    // the reader unchanged.
    const std::string v3 = dir.path("v3.strov"), v2 = dir.path("v2 'x'.strov");
    writeV3(v3);
    writeV2(v2);
    Connection c(":memory:");
    EXPECT_EQ(run(c.db(), "SELECT * FROM strov").error,
              "strov: database \"main\" has no file (it is temporary or in memory)");
    // %Q puts the path in single quotes and doubles those inside it. The text comes from SQLite's
    // allocator, so it goes back through sqlite3_free.
    char *attach = sqlite3_mprintf("ATTACH %Q AS \"other one\"; ATTACH %Q AS d3", v2.c_str(), v3.c_str());
    ASSERT_EQ(sqlite3_exec(c.db(), attach, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c.db());
    sqlite3_free(attach);
    // The schema name is given as a string here, as a bare word for d3 and as a quoted identifier
    // when the table is made again; the three forms must work alike.
    ASSERT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.two USING strov('other one')").error, "");
    ASSERT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.three USING strov(d3)").error, "");
    // Joining on the label works across the two files because both writers store the same labels,
    // and rowid 2 is doubles[1] in both.
    Result r = run(c.db(), "SELECT two.rowid, two.weight, three.\"weight it's\" FROM two JOIN three USING (label) "
                           "WHERE two.rowid = 2");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.rows, (Rows{{integer(2), real(data().doubles[1]), real(data().doubles[1])}}));
    EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.none USING strov(nosuch)").error,
              "strov: no database named \"nosuch\"");
    EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.mem USING strov(temp)").error,
              "strov: database \"temp\" has no file (it is temporary or in memory)");
    EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.many USING strov(d3, d3)").error,
              "strov: one argument, the schema name of the dataset's database");
    // Without a schema SQLite would create the table in main, so this is refused like an explicit
    // d3, and the message names the schema it would have gone to.
    EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE inside USING strov(d3)").error,
              "strov: create the table in temp (CREATE VIRTUAL TABLE temp.inside USING strov(schema)): a table "
              "stored in main would change that database's file");
    EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE d3.inside USING strov(d3)").error,
              "strov: create the table in temp (CREATE VIRTUAL TABLE temp.inside USING strov(schema)): a table "
              "stored in d3 would change that database's file");
    // Dropping the table and making it again opens the file afresh.
    ASSERT_EQ(run(c.db(), "DROP TABLE two").error, "");
    ASSERT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.two USING strov(\"other one\")").error, "");
    // The count comes from the table created after the drop.
    EXPECT_EQ(run(c.db(), "SELECT count(*) FROM two").rows, Rows{{integer(rows)}});
}

/* A database SQLite holds in memory still has a file's name: the table reads
   no file by that name, which would not be the rows SQL sees. */
TEST(Sql, DatabasesInMemoryUnderAFilesName)
{
    TempDir dir;
    const std::string path = dir.path("data.strov");
    writeV3(path);
    const std::string refused = "strov: database \"main\" has no file (it is temporary or in memory)";
    {
        Connection c(path);
        sqlite3_int64 size = 0;
        // Without the no-copy flag SQLite returns a separate copy of the database, which the next
        // call can hand back to it as the new content of main.
        unsigned char *image = sqlite3_serialize(c.db(), "main", &size, 0);
        ASSERT_NE(image, nullptr);
        // SQLITE_DESERIALIZE_FREEONCLOSE gives the image to SQLite, so the test must not free it.
        ASSERT_EQ(sqlite3_deserialize(c.db(), "main", image, size, size,
                                      SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE),
                  SQLITE_OK);
        EXPECT_EQ(run(c.db(), "SELECT * FROM strov").error, refused);
    }
#ifdef _WIN32
    // The skip returns from the test here, after the deserialized case has already been checked.
    GTEST_SKIP() << "the Windows builds' sqlite3.dll takes no URI in ATTACH, so memdb cannot be named there";
#endif
    Connection c(":memory:");
    // The file: form is taken as a URI only when SQLite has URI names turned on, since Connection
    // opens without SQLITE_OPEN_URI. With memdb the database is in memory although its name
    // contains the path of a real file.
    char *attach = sqlite3_mprintf("ATTACH %Q AS m", ("file:" + path + "?vfs=memdb").c_str());
    ASSERT_EQ(sqlite3_exec(c.db(), attach, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c.db());
    sqlite3_free(attach);
    EXPECT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.m USING strov(m)").error,
              "strov: database \"m\" has no file (it is temporary or in memory)");
}

TEST(Sql, FilesTheReaderRefusesGiveItsMessage)
{
    TempDir dir;
    const std::string plain = dir.path("plain.db");
    exec(plain, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    Connection c(plain);
    const std::string message = openMessage(c);
    // If the reader opened the file the message would be empty, and comparing it with the SQL
    // error would prove nothing.
    ASSERT_NE(message, "");
    EXPECT_EQ(run(c.db(), "SELECT * FROM strov").error, message);
    // The refused dataset table must not spoil the connection for the file's ordinary tables.
    EXPECT_EQ(run(c.db(), "SELECT x FROM t").rows, Rows{{integer(1)}});
}

TEST(Sql, HostileRowsGiveTheReadersRefusal)
{
    for (const HostileRows &c : hostileRows()) {
        TempDir dir;
        const std::string path = dir.path("rows.strov");
        // A new file is written for each case, so the damage of one does not add to that of the
        // next.
        sqltest::writeFirst(path, 8);
        exec(path, c.damage);
        Connection connection(path);
        const std::string message = openMessage(connection);
        if (c.readerRefuses) {
            // The case gives a part of the message to look for; the error from SQL has to equal
            // the reader's message in full.
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(run(connection.db(), "SELECT * FROM strov").error, message) << c.what;
            continue;
        }
        // The reader opens the file; the column that disagrees with its row
        // count fails alone, named, and no row of it is made up.
        EXPECT_EQ(message, "") << c.what;
        const Result all = run(connection.db(), "SELECT * FROM strov");
        // rfind with position 0 can match only at the start, so this tests that the error begins
        // with the column's number and name.
        EXPECT_EQ(all.error.rfind("column 1 \"first\": ", 0), 0u) << c.what << ": " << all.error;
        EXPECT_TRUE(all.rows.empty()) << c.what;
    }
}

TEST(Sql, HostileSchemasGiveTheReadersRefusal)
{
    for (int version : {3, 2, 1}) {
        // A version without a library here is passed over with continue, because a skip would end
        // the test for the remaining versions as well.
        if (!haveVersion(version)) continue;
        for (const HostileSchema &s : schemasFor(refusedSchemas(), version)) {
            // The Windows builds' sqlite3.dll has no FTS5 to build such a file with.
            if (s.sql && std::strstr(s.sql, "fts5") && !sqlite3_compileoption_used("ENABLE_FTS5")) continue;
            TempDir dir;
            const std::string path = dir.path("schema.strov");
            // The file is a valid dataset first, and buildSchema then changes it, so a refusal
            // comes from the schema of the case.
            writeVersion(version, path);
            buildSchema(path, s);
            Connection c(path);
            const std::string message = openMessage(c);
            EXPECT_NE(message.find(s.message), std::string::npos) << s.what << ": " << message;
            EXPECT_EQ(run(c.db(), "SELECT * FROM strov").error, message) << version << " " << s.what;
        }
        // The counterpart of the refusals: these schemas differ from what the writers make but
        // must still open and give the full row count, so a check made too strict fails here.
        for (const HostileSchema &s : schemasFor(acceptedSchemas(), version)) {
            TempDir dir;
            const std::string path = dir.path("schema.strov");
            writeVersion(version, path);
            buildSchema(path, s);
            Connection c(path);
            Result r = run(c.db(), "SELECT count(*) FROM strov");
            EXPECT_EQ(r.error, "") << version << " " << s.what;
            EXPECT_EQ(r.rows, Rows{{integer(rows)}}) << version << " " << s.what;
        }
    }
}

/* Damage the open lets through is found when the rows are read: the
   statement fails with the reader's message, which names the column. */
TEST(Sql, DamagedColumnsGiveTheReadersMessage)
{
    // message is a part of the expected text, and column is the index passed to the reader, one
    // less than the number its messages show. A column of -1 stands for the labels.
    struct Damage {
        const char *what;
        const char *sql;
        int64_t column; // from 0
        const char *message;
    };
    // The label case has an empty message, which is found in any text. There the test asks just
    // that SQL and strov_load_labels agree, whether the reader accepts the label or refuses it.
    const Damage cases[] = {
        {"code past the table",
         "UPDATE col_data SET data = X'000000000100000002000000030000000000000000000000000000000000000000000000' "
         "WHERE id = 5;",
         4, "column 5 \"colour\" row 4: code 3 is outside its table of 3 strings"},
        {"negative code",
         "UPDATE col_data SET data = X'FFFFFFFF0100000002000000030000000000000000000000000000000000000000000000' "
         "WHERE id = 5;",
         4, "column 5 \"colour\" row 1: code -1 is outside its table of 3 strings"},
        {"str4 code past a short table", "UPDATE col_data SET string_values = X'6100' WHERE id = 6;", 5,
         "is outside its table of 1 strings"},
        {"data as text", "UPDATE col_data SET data = 'abcd' WHERE id = 2;", 1,
         "column 2 \"count\": data is not a BLOB"},
        {"unknown type", "UPDATE col_data SET type = 9 WHERE id = 4;", 3, "column 4 \"weight it's\": unknown type 9"},
        {"a string table as text", "UPDATE col_data SET string_values = 'red' WHERE id = 5;", 4, "colour"},
        {"a label of a blob", "UPDATE row_data SET label = X'00FF' WHERE id = 3;", -1, ""},
    };
    for (const Damage &d : cases) {
        TempDir dir;
        const std::string path = dir.path("damaged.strov");
        writeV3(path);
        exec(path, d.sql);
        Connection c(path);
        strov_error error{};
        strov_file *file = strov_open(sqlite3_db_filename(c.db(), "main"), &error);
        // Opening has to succeed in these cases, or the damage would not be what the read finds.
        ASSERT_NE(file, nullptr) << d.what << ": " << error.message;
        std::string message;
        if (d.column >= 0) {
            // The extra bytes keep the buffer from being empty when the reader gives a decoded
            // size of 0.
            std::vector<unsigned char> buffer(strov_column_decoded_size(file, d.column) + 8);
            EXPECT_NE(strov_read_column(file, d.column, buffer.data(), buffer.size()), STROV_OK) << d.what;
            // The message is copied into a string before strov_close, since it is asked of the
            // open file.
            message = strov_last_error(file);
        } else {
            message = strov_load_labels(file) == STROV_OK ? "" : strov_last_error(file);
        }
        strov_close(file);
        EXPECT_NE(message.find(d.message), std::string::npos) << d.what << ": " << message;
        // SELECT * reads the labels and all columns, so it meets the damage wherever the case put
        // it.
        EXPECT_EQ(run(c.db(), "SELECT * FROM strov").error, message) << d.what;
    }
}

/* Names SQL cannot take twice get the column's number; a file of no columns
   is a table of no rows. */
TEST(Sql, ColumnNamesSqlCanTake)
{
    TempDir dir;
    const std::string path = dir.path("names.strov");
    writeV3(path);
    // The new names clash on purpose: with the label column, with "count" in another case, and
    // with the name the third column gets when its own clash is resolved.
    exec(path, "UPDATE col_data SET name = 'label' WHERE id = 1; UPDATE col_data SET name = 'COUNT' WHERE id = 3;"
               "UPDATE col_data SET name = 'count_3' WHERE id = 4; UPDATE col_data SET name = 'a\"b' WHERE id = 5;");
    Connection c(path);
    Result r = run(c.db(), "SELECT * FROM strov WHERE rowid = 1");
    ASSERT_EQ(r.error, "");
    // Names are compared without regard to case. COUNT in column 3 clashes with count and becomes
    // COUNT_3; column 4 is really named count_3, which now clashes with that, and becomes
    // count_3_4.
    EXPECT_EQ(r.names, (std::vector<std::string>{"label", "label_1", "count", "COUNT_3", "count_3_4", "a\"b", "grade",
                                                 "bare grade"}));
    // Inside a quoted identifier two double quotes stand for one, so this asks for the column a"b.
    // label_1 is the dataset's first column under its new name.
    EXPECT_EQ(run(c.db(), "SELECT \"a\"\"b\", label_1 FROM strov WHERE rowid = 1").rows,
              (Rows{{text("red"), integer(1)}}));

    const std::string empty = dir.path("empty.strov");
    writeV3Plan(empty, {0}, false);
    Connection e(empty);
    // An aggregate gives one row even over an empty table, so the count is a row holding 0, while
    // the plain select gives no row.
    EXPECT_EQ(run(e.db(), "SELECT count(*) FROM strov").rows, Rows{{integer(0)}});
    EXPECT_EQ(run(e.db(), "SELECT rowid FROM strov").rows, Rows{});
}

/* The table keeps the columns of its first use; made again, it shows what a
   later run appended. */
TEST(Sql, ColumnsOfTheFirstUseUntilMadeAgain)
{
    TempDir dir;
    const std::string path = dir.path("runs.strov");
    // The plan of 2 gives the file its first two columns, flags and count.
    writeV3Plan(path, {2});
    Connection c(path);
    // This first use fixes the columns of strov for the connection, so it has to come before the
    // append.
    EXPECT_EQ(run(c.db(), "SELECT * FROM strov WHERE rowid = 2").names,
              (std::vector<std::string>{"label", "flags", "count"}));
    // The column is added to the file while c is still open on it.
    sqltest::appendColumn(path, "later", rows);
    Result before = run(c.db(), "SELECT * FROM strov WHERE rowid = 2");
    EXPECT_EQ(before.error, "");
    EXPECT_EQ(before.names, (std::vector<std::string>{"label", "flags", "count"}));
    // A second table over the same file is a new first use, so it picks up the appended column.
    ASSERT_EQ(run(c.db(), "CREATE VIRTUAL TABLE temp.fresh USING strov").error, "");
    Result after = run(c.db(), "SELECT * FROM fresh WHERE rowid = 2");
    EXPECT_EQ(after.names, (std::vector<std::string>{"label", "flags", "count", "later"}));
    // Rowid 2 is row 1 counted from 0, and appendColumn stores that number, so the last cell is 1.
    EXPECT_EQ(after.rows, (Rows{{text(data().labels[1]), integer(0), integer(data().ints[1]), integer(1)}}));
}
