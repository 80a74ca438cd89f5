/* Files a writer never makes, built with SQL from a good one: every one is a
   clear error or a problem that verify names, never a crash or an over-read
   (the sanitizer build runs these too). */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_files.h"

using namespace readertest;
using namespace strovtest;

namespace {

/* Where a case fails: at the open, at reading a column or the labels, or
   only in verify. */
enum class Stage { open, column, labels, verify };

// One row of the table that drives the Hostile test: the writer's version, the SQL that damages
// its file and what the reader must then say. Both message and verified are matched as substrings.
// An open or verify case that leaves verified null has its message looked for in verify's
// findings; a column case that leaves it null is held there to the result code and a level 2
// finding.
struct HostileCase {
    const char *what;
    int version;
    const char *sql;
    Stage stage;
    int code;                       // the result at that stage
    const char *message;            // a part of the message, or of a problem verify finds
    // Counts from 0, while the ids in the SQL and the column numbers in the messages count from 1:
    // the case that damages id 2 reads column 1 and expects "column 2".
    int64_t column;                 // for Stage::column
    const char *verified = nullptr; // a part of the problem verify finds, when not message
};

// The expected sizes follow from the 9 rows of the good file: 36 bytes are 9 codes or integers of
// 4 bytes, and a bool column takes one bit a row, so 9 rows need 2 bytes and 3 rows need 1. Codes
// are little-endian and count from 0, while rows in messages count from 1: X'00000000 01000000
// 02000000 03000000' puts code 3 in row 4, one past a table of 3 strings, and X'FFFFFFFF' in front
// is code -1 in row 1.
const HostileCase hostileCases[] = {
    // A column that does not hold the rows the labels tell: the file opens
    // with the labels' count, that column's read fails and verify names it.
    {"short blob", 3, "UPDATE col_data SET data = substr(data, 1, 3) WHERE id = 2;", Stage::column, STROV_ERROR_CORRUPT,
     "column 2 \"count\": data is 3 bytes, 36 expected for 9 rows", 1},
    {"short bool blob", 2, "UPDATE col_data SET data = X'01' WHERE id = 1;", Stage::column, STROV_ERROR_CORRUPT,
     "column 1 \"flags\": data is 1 bytes, 2 expected for 9 rows", 0},
    {"short packed words", 1, "UPDATE col_data SET data = X'FF' WHERE id = 2;", Stage::column, STROV_ERROR_CORRUPT,
     "column 2 \"packed\": data is 1 bytes, too few packed words for 9 rows", 1,
     "data is 1 bytes, not whole 32-bit words"},
    {"too few packed words", 1, "UPDATE col_data SET data = X'' WHERE id = 2;", Stage::column, STROV_ERROR_CORRUPT,
     "column 2 \"packed\": data is 0 bytes, too few packed words for 9 rows", 1, "too few words for 9 rows"},
    {"code past the table", 3,
     "UPDATE col_data SET data = X'000000000100000002000000030000000000000000000000000000000000000000000000' WHERE id "
     "= 5;",
     Stage::column, STROV_ERROR_CORRUPT, "row 4: code 3 is outside its table of 3 strings", 4},
    {"negative code", 2,
     "UPDATE col_data SET data = X'FFFFFFFF0100000002000000030000000000000000000000000000000000000000000000' WHERE id "
     "= 5;",
     Stage::column, STROV_ERROR_CORRUPT, "row 1: code -1 is outside", 4},
    {"str4 code past a short table", 3, "UPDATE col_data SET string_values = X'6100' WHERE id = 6;", Stage::column,
     STROV_ERROR_CORRUPT, "is outside its table of 1 strings", 5},
    {"data as text", 3, "UPDATE col_data SET data = 'abcd' WHERE id = 2;", Stage::column, STROV_ERROR_CORRUPT,
     "data is not a BLOB", 1},
    {"unknown type", 3, "UPDATE col_data SET type = 9 WHERE id = 2;", Stage::column, STROV_ERROR_CORRUPT,
     "unknown type 9", 1},
    {"type as text", 2, "UPDATE col_data SET type = 'int' WHERE id = 2;", Stage::column, STROV_ERROR_CORRUPT,
     "unknown type", 1},
    {"missing table", 3, "DROP TABLE col_data;", Stage::open, STROV_ERROR_CORRUPT, "missing table col_data", 0},
    {"missing row_data", 1, "DROP TABLE row_data;", Stage::open, STROV_ERROR_CORRUPT, "missing table row_data", 0},
    {"no meta_data", 2, "DROP TABLE meta_data;", Stage::open, STROV_ERROR_NOT_DATASET, "no table meta_data", 0},
    {"unknown version", 3, "UPDATE meta_data SET value = '4' WHERE name = 'version';", Stage::open,
     STROV_ERROR_NOT_DATASET, "unknown version \"4\"", 0},
    {"recursive meta_data view", 3,
     "DROP TABLE meta_data; CREATE VIEW meta_data(table_name, name, value, aux) AS WITH RECURSIVE r(x) AS "
     "(SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT 'STROV', 'version', '3', x FROM r;",
     Stage::open, STROV_ERROR_NOT_DATASET, "meta_data is a view, not a table", 0},
    {"DESC id with a text id", 3,
     "CREATE TABLE c2 ( id INTEGER PRIMARY KEY DESC, name TEXT, type INT, format INT, string_values BLOB, data BLOB );"
     "INSERT INTO c2 SELECT id, name, type, format, string_values, data FROM col_data; UPDATE c2 SET id = 'x' WHERE id "
     "= 2;"
     "DROP TABLE col_data; ALTER TABLE c2 RENAME TO col_data;",
     Stage::open, STROV_ERROR_CORRUPT, "table col_data: column \"id\" has the clause DESC", 0},
    {"repeated id", 1,
     "CREATE TABLE c2 ( id INT, name TEXT, type INT, string_format INT, string_values TEXT, data BLOB );"
     "INSERT INTO c2 SELECT id, name, type, string_format, string_values, data FROM col_data; UPDATE c2 SET id = 1 "
     "WHERE id = 2;"
     "DROP TABLE col_data; ALTER TABLE c2 RENAME TO col_data;",
     Stage::open, STROV_ERROR_CORRUPT, "table col_data: column \"id\" is not declared PRIMARY KEY AUTOINCREMENT", 0},
    {"fewer labels than rows", 3, "DELETE FROM row_data WHERE id > 3;", Stage::column, STROV_ERROR_CORRUPT,
     "column 1 \"flags\": data is 2 bytes, 1 expected for 3 rows", 0},
    {"label ids that lie", 2, "UPDATE row_data SET id = 1099511627776 WHERE id = 9;", Stage::open, STROV_ERROR_CORRUPT,
     "row_data ids run from 1 to 1099511627776, not 1 to 9", 0},
    {"a trigger", 3, "CREATE TRIGGER t AFTER INSERT ON col_data BEGIN DELETE FROM row_data; END;", Stage::verify,
     STROV_ERROR_CORRUPT, "unexpected trigger t on col_data", 0},
    {"a view", 2, "CREATE VIEW v AS SELECT 1;", Stage::verify, STROV_ERROR_CORRUPT, "unexpected view v", 0},
    {"an index", 1, "CREATE INDEX i ON col_data(name);", Stage::verify, STROV_ERROR_CORRUPT,
     "unexpected index i on col_data", 0},
    {"an extra table", 3, "CREATE TABLE extra(x);", Stage::verify, STROV_ERROR_CORRUPT, "unexpected table extra", 0},
    {"a renamed column", 3, "UPDATE col_data SET name = 'renamed' WHERE id = 1;", Stage::verify, STROV_ERROR_CORRUPT,
     "and no split of them into the 1 run the row labels tell gives it", 0},
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

} // namespace

// Damages a freshly written file, then opens it twice: first as a plain reader, to check the stage
// the case names, then for verify, which has to report the same damage whatever the stage was.
TEST_P(Hostile, IsAClearError)
{
    const HostileCase &c = GetParam();
    if (!haveVersion(c.version)) GTEST_SKIP() << "no version-" << c.version << " library on this processor";
    // Declared before the readers, so it is destroyed after them, when they no longer use the
    // file.
    TempDir dir;
    std::string path = dir.path("hostile.strov");
    writeVersion(c.version, path);
    exec(path, c.sql);

    Reader file(path);
    if (c.stage == Stage::open) {
        // An assertion, not an expectation: it leaves the test when the open wrongly succeeds,
        // before the error fields are taken for those of a failed open.
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error.code, c.code);
        EXPECT_NE(std::string(file.error.message).find(c.message), std::string::npos) << file.error.message;
    } else {
        ASSERT_TRUE(file) << file.error.message;
        if (c.stage == Stage::column) {
            // The extra byte keeps the vector from being empty when the decoded size is 0, as
            // data() of an empty vector may be null.
            std::vector<char> buffer(strov_column_decoded_size(file, c.column) + 1);
            EXPECT_EQ(strov_read_column(file, c.column, buffer.data(), buffer.size()), c.code);
            EXPECT_NE(std::string(strov_last_error(file)).find(c.message), std::string::npos) << strov_last_error(file);
        } else if (c.stage == Stage::labels) {
            EXPECT_EQ(strov_load_labels(file), c.code);
            EXPECT_NE(std::string(strov_last_error(file)).find(c.message), std::string::npos) << strov_last_error(file);
        }
    }
    // Verify names every case as a problem, the open failures included.
    Reader checked(path, true);
    // Some files fail the open for verify as well. That is accepted for the open cases alone, the
    // message then has to be in the open's error, and the test ends here because there is no open
    // file to verify.
    if (!checked) {
        EXPECT_EQ(c.stage, Stage::open);
        EXPECT_NE(std::string(checked.error.message).find(c.message), std::string::npos);
        return;
    }
    // Compared with a fixed code, not with c.code: a case whose plain open gives
    // STROV_ERROR_NOT_DATASET still has to come out of verify as corrupt once the open for verify
    // succeeds.
    EXPECT_EQ(strov_verify(checked), STROV_ERROR_CORRUPT);
    std::string findings = findingsOf(checked);
    // Each finding starts with its level and a space; level 2 is a problem, and level 1 is used
    // further down for checks that were left out.
    EXPECT_NE(findings.find("2 "), std::string::npos) << findings;
    // The separate text comes first because verify can word the same damage differently: the
    // one-byte packed column has "too few packed words" on reading, but "not whole 32-bit words"
    // here.
    if (c.verified) {
        EXPECT_NE(findings.find(c.verified), std::string::npos) << findings;
    } else if (c.stage == Stage::verify || c.stage == Stage::open) {
        EXPECT_NE(findings.find(c.message), std::string::npos) << findings;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             // GoogleTest takes letters, digits and underscores in a parameter
                             // name and needs the names to be unique, so "short blob" becomes
                             // short_blob, and two cases must not differ in punctuation alone.
                             std::string name;
                             // The cast matters because isalnum is undefined for a negative char.
                             for (const char *p = info.param.what; *p; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

namespace {

/* A case of the shared table of schemas, for one version. */
struct SchemaCase {
    int version;
    HostileSchema schema;
};

// Flattens the shared table into one list, version by version, so that a schema that applies to
// several versions becomes a test of its own for each of them.
std::vector<SchemaCase> schemaCases(const std::vector<HostileSchema> &table)
{
    std::vector<SchemaCase> cases;
    for (int version : {3, 2, 1})
        for (const HostileSchema &schema : schemasFor(table, version)) cases.push_back({version, schema});
    return cases;
}

std::string schemaCaseName(const ::testing::TestParamInfo<SchemaCase> &info)
{
    // The version prefix keeps the names unique when one schema is tested under several versions.
    return "v" + std::to_string(info.param.version) + "_" + caseName(info.param.schema.what);
}

// Two fixtures, because a TEST_P runs with the parameters of each suite instantiated for its
// fixture: a shared one would run the refused schemas through the test that expects them to be
// read.
class RefusedSchema : public ::testing::TestWithParam<SchemaCase> {};
class AcceptedSchema : public ::testing::TestWithParam<SchemaCase> {};

} // namespace

/* Refused before any statement reads a row, so nothing the file stores is
   evaluated: the open names what is wrong, and verify says it as a problem
   and checks nothing further (not even SQLite's quick_check, which would
   evaluate CHECK constraints and generated columns). */
TEST_P(RefusedSchema, IsRefusedBeforeARowIsRead)
{
    const SchemaCase &c = GetParam();
    if (!haveVersion(c.version)) GTEST_SKIP() << "no version-" << c.version << " library on this processor";
    TempDir dir;
    std::string path = dir.path("hostile.strov");
    writeVersion(c.version, path);
    buildSchema(path, c.schema);

    Reader file(path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error.code, STROV_ERROR_CORRUPT);
    // The whole message is compared, path included, so a change of wording in the reader needs the
    // same change in the shared table.
    EXPECT_EQ(std::string(file.error.message), path + ": " + c.schema.message);

    Reader checked(path, true);
    // Unlike the plain open, the open for verify has to succeed on a refused schema, as the
    // findings are read from the open file.
    ASSERT_TRUE(checked) << checked.error.message;
    EXPECT_EQ(strov_version(checked), c.version);
    // The version is still told, but no column is listed, since the refusal comes before the rows
    // of the column table are read.
    EXPECT_EQ(strov_column_count(checked), 0);
    EXPECT_EQ(strov_verify(checked), STROV_ERROR_CORRUPT);
    std::string findings = findingsOf(checked);
    // The closing newline makes the message match to the end of its line, so added text after it
    // fails the test.
    EXPECT_NE(findings.find(std::string("2 ") + c.schema.message + "\n"), std::string::npos) << findings;
    EXPECT_NE(
        findings.find("1 entries, columns, row labels, digests and SQLite's quick_check: the schema is refused\n"),
        std::string::npos)
        << findings;
}

INSTANTIATE_TEST_SUITE_P(Shared, RefusedSchema, ::testing::ValuesIn(schemaCases(refusedSchemas())), schemaCaseName);

/* Read as if they were not there; verify names an object the format does
   not have, and nothing else. */
TEST_P(AcceptedSchema, ReadsEveryColumn)
{
    const SchemaCase &c = GetParam();
    if (!haveVersion(c.version)) GTEST_SKIP() << "no version-" << c.version << " library on this processor";
    TempDir dir;
    std::string path = dir.path("accepted.strov");
    writeVersion(c.version, path);
    buildSchema(path, c.schema);

    Reader file(path);
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(strov_row_count(file), rows);
    // Reads all columns and then the labels, because they lie in different tables, col_data and
    // row_data, and a schema may touch either one.
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        std::vector<char> buffer(strov_column_decoded_size(file, k) + 1);
        EXPECT_EQ(strov_read_column(file, k, buffer.data(), buffer.size()), STROV_OK) << strov_last_error(file);
    }
    EXPECT_EQ(strov_load_labels(file), STROV_OK) << strov_last_error(file);
    Reader checked(path, true);
    ASSERT_TRUE(checked);
    // The result is not checked here, since it depends on the schema: the findings below tell
    // whether a problem was due.
    strov_verify(checked);
    std::string findings = findingsOf(checked);
    // A null message stands for a schema in which verify must find no problem at all.
    if (c.schema.message != nullptr) {
        EXPECT_NE(findings.find(std::string("2 ") + c.schema.message + "\n"), std::string::npos) << findings;
    } else {
        // The newline put in front lets the first line match too, while a "2 " inside a line, as
        // in "column 2 ", is not taken for a level.
        EXPECT_EQ(("\n" + findings).find("\n2 "), std::string::npos) << findings;
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, AcceptedSchema, ::testing::ValuesIn(schemaCases(acceptedSchemas())), schemaCaseName);

/* SQLite's quick_check evaluates every table's CHECK constraints and
   generated columns: verify leaves it out where a table of the host's has
   them, rather than run the file's SQL. */
TEST(StoredSql, VerifyRunsNoneOfAHostTablesSql)
{
    struct Case {
        const char *what;
        const char *sql;
    } cases[] = {
        {"a CHECK that a row breaks",
         "CREATE TABLE extra (x CHECK (x > 0)); PRAGMA ignore_check_constraints = ON; INSERT INTO extra VALUES (-1);"},
        {"a generated column", "CREATE TABLE extra (x, g AS (x * 2) VIRTUAL); INSERT INTO extra VALUES (1);"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.path("extra.strov");
        writeV3(path);
        exec(path, c.sql);
        Reader file(path, true);
        ASSERT_TRUE(file) << file.error.message;
        // The extra table is enough to make the file corrupt, so this code does not show whether
        // quick_check ran; the findings below do.
        EXPECT_EQ(strov_verify(file), STROV_ERROR_CORRUPT);
        std::string findings = findingsOf(file);
        EXPECT_NE(findings.find("2 unexpected table extra\n"), std::string::npos) << findings;
        EXPECT_NE(findings.find("1 SQLite's quick_check: table extra has a CHECK constraint or a generated column, "
                                "which it would evaluate\n"),
                  std::string::npos)
            << findings;
        // The colon right after the name matters: the level 1 finding above contains "SQLite's
        // quick_check: ", which this search does not match.
        EXPECT_EQ(findings.find("SQLite: "), std::string::npos) << findings;
    }
}

TEST(HostilePaths, RefusedBeforeSQLiteOpensThem)
{
    TempDir dir;
    std::string fifo = dir.path("fifo"), missing = dir.path("missing.strov"), folder = dir.path("folder");
    // Opening a FIFO read-only blocks by default until a writer comes, so a reader that opened it
    // that way would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char *message;
    } cases[] = {{folder, ": is a directory"}, {fifo, ": is not a regular file"}, {missing, "No such file"}};
    // Expectations rather than assertions, so that one path with the wrong answer does not hide
    // the others.
    for (const Case &c : cases) {
        Reader file(c.path);
        EXPECT_FALSE(file);
        EXPECT_EQ(file.error.code, STROV_ERROR_OPEN);
        EXPECT_NE(std::string(file.error.message).find(c.message), std::string::npos) << file.error.message;
    }
    // Left uninitialised on purpose of the check below: the call has to fill it in even when it is
    // given no path.
    strov_error error;
    EXPECT_EQ(strov_open(nullptr, &error), nullptr);
    EXPECT_EQ(error.code, STROV_ERROR_MISUSE);
}

TEST(HostileBytes, RandomBytesAndEmptyFiles)
{
    TempDir dir;
    std::string path = dir.path("junk.strov");
    std::string bytes;
    // The bytes are the same on each run: 0, 138, 25 and so on, going through all values from 0 to
    // 250 before they repeat. The product stays below 40 million, well within an int.
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) % 251);
    // The third case passes the length 16 to keep the final zero byte of SQLite's header string,
    // which a plain literal would lose. The file then starts like a database and goes wrong after
    // that.
    struct Case {
        std::string bytes;
        int code;
    } cases[] = {{bytes, STROV_ERROR_NOT_DATASET},
                 {"", STROV_ERROR_NOT_DATASET},
                 {std::string("SQLite format 3\0", 16) + bytes, STROV_ERROR_NOT_DATASET}};
    for (const Case &c : cases) {
        writeFileBytes(path, c.bytes);
        // Closed at the end of each turn, before the next case overwrites the same path.
        Reader file(path);
        EXPECT_FALSE(file);
        EXPECT_EQ(file.error.code, c.code) << file.error.message;
        EXPECT_NE(file.error.message[0], '\0');
    }
}

/* A run killed before its end leaves a hot journal beside the file. */
TEST(HotJournal, IsReportedAsAnUnfinishedRun)
{
    TempDir dir;
    std::string path = dir.path("hot.strov");
    writeV3(path);
    // The transaction runs in a child so that it can die with the file half written. The child
    // opens its own connection after the fork, as SQLite connections must not be carried across
    // one.
    pid_t child = fork();
    // Stops on a failed fork, whose -1 would make the waitpid below wait for any child.
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // A one-page cache makes SQLite write the journal and then the file
        // before the commit that never comes.
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE col_data SET data = zeroblob(200000);", nullptr, nullptr,
                     nullptr);
        // Ends the child without closing the connection, which would roll back and remove the
        // journal, and without running the destructors and exit handlers copied from the parent.
        _exit(0);
    }
    int status = 0;
    // Once the child is gone its file locks are too, and a journal counts as hot only when no live
    // writer holds the database.
    waitpid(child, &status, 0);
    // The child checks none of its SQLite calls; a failure there shows up here as a missing
    // journal.
    ASSERT_EQ(access((path + "-journal").c_str(), F_OK), 0);
    Reader file(path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error.code, STROV_ERROR_HOT_JOURNAL);
    EXPECT_NE(std::string(file.error.message).find("holds an unfinished run; its journal"), std::string::npos)
        << file.error.message;
    EXPECT_NE(std::string(file.error.message).find("strov recover"), std::string::npos);

    // Through a link from elsewhere: the journal lies beside the target.
    TempDir other;
    std::string link = other.path("link.strov");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // Also shows that the first open left the journal alone: had it rolled the run back, this open
    // would find no journal to report.
    Reader linked(link);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error.code, STROV_ERROR_HOT_JOURNAL) << linked.error.message;

    // A journal whose header was zeroed is not hot.
    std::string journal = fileBytes(path + "-journal");
    // Keeps the length, so that it is the zeroed header, not an empty file, that makes the journal
    // cold.
    writeFileBytes(path + "-journal", std::string(journal.size(), '\0'));
    Reader cold(path);
    // Says nothing of whether the open succeeds, because the database itself still holds part of
    // the unfinished update.
    EXPECT_NE(cold.error.code, STROV_ERROR_HOT_JOURNAL) << cold.error.message;
}
