// The guard every connection on a dataset file goes through: SQL the file
// stores (triggers, views, functions its schema calls) never runs, nor is
// its schema rewritten, for a writing and a reading connection alike; a
// reading connection keeps a cache of its own bound whatever the file's
// stored default, a writing one the file's; a failure is the open's.

#include "common/rules/connection_guard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

// A connection of the test's own, closed at the end.
struct Connection {
    sqlite3 *db = nullptr;
    explicit Connection(const std::string &path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { sqlite3_close(db); }
    int run(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    long long integer(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        EXPECT_EQ(sqlite3_finalize(stmt), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
        return value;
    }
};

// A file whose schema would run SQL of its own at an insert into t or a
// read of v.
void writeStoredSql(const std::string &path)
{
    exec(path, "CREATE TABLE t(x); CREATE TABLE fired(what);"
               "CREATE TRIGGER stored AFTER INSERT ON t BEGIN INSERT INTO fired VALUES ('trigger'); END;"
               "CREATE VIEW v AS SELECT x FROM t;");
}

// A function of the connection's, as a host's process may register one:
// deterministic, and not declared innocuous.
int called = 0;
void markCalled(sqlite3_context *context, int, sqlite3_value **)
{
    called++;
    sqlite3_result_int(context, 1);
}
int registerMark(sqlite3 *db)
{
    return sqlite3_create_function(db, "mark", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, markCalled, nullptr,
                                   nullptr);
}

class Guard : public testing::TestWithParam<ConnectionUse> {};

TEST_P(Guard, NeitherTriggersNorViewsRunNorCanTheSchemaBeRewritten)
{
    TempDir dir;
    std::string path = dir.path("stored.db");
    writeStoredSql(path);
    Connection db(path);
    const char *message = nullptr;
    ASSERT_EQ(guardConnection(db.db, GetParam(), &message), SQLITE_OK);

    EXPECT_EQ(db.run("INSERT INTO t VALUES (1);"), SQLITE_OK) << sqlite3_errmsg(db.db);
    EXPECT_EQ(db.integer("SELECT count(*) FROM fired;"), 0);
    EXPECT_NE(db.run("SELECT * FROM v;"), SQLITE_OK);
    EXPECT_NE(std::string(sqlite3_errmsg(db.db)).find("prohibited"), std::string::npos) << sqlite3_errmsg(db.db);
    db.run("PRAGMA writable_schema=ON;");
    EXPECT_NE(db.run("UPDATE sqlite_master SET sql = 'CREATE TABLE t(y)' WHERE name = 't';"), SQLITE_OK);
    EXPECT_EQ(scalar(path, "SELECT sql FROM sqlite_master WHERE name = 't'"), "CREATE TABLE t(x)");
}

// The schema is not trusted: a check it declares may not call a function of
// the connection's. The schema is refused when it is read.
TEST_P(Guard, TheSchemaCallsNoFunctionOfTheConnections)
{
    TempDir dir;
    std::string path = dir.path("function.db");
    {
        Connection setup(path);
        ASSERT_EQ(registerMark(setup.db), SQLITE_OK);
        ASSERT_EQ(setup.run("CREATE TABLE c(x CHECK (mark(x)));"), SQLITE_OK) << sqlite3_errmsg(setup.db);
    }
    Connection db(path);
    ASSERT_EQ(registerMark(db.db), SQLITE_OK);
    called = 0;
    const char *message = nullptr;
    int rc = guardConnection(db.db, GetParam(), &message);
    if (rc == SQLITE_OK) {
        EXPECT_EQ(GetParam(), writingConnection) << "a reader's guard reads the schema";
        EXPECT_NE(db.run("INSERT INTO c VALUES (1);"), SQLITE_OK);
        message = sqlite3_errmsg(db.db);
    }
    EXPECT_EQ(called, 0);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("unsafe use of mark()"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Uses, Guard, testing::Values(writingConnection, readingConnection),
                         [](const testing::TestParamInfo<ConnectionUse> &info) {
                             return info.param == writingConnection ? "Writing" : "Reading";
                         });

// The stored default_cache_size is the file's writer's choice, and a hostile
// file's may be any: a reader would cache the whole file.
TEST(GuardCache, AReaderKeepsItsOwnBoundAWriterTheFilesDefault)
{
    TempDir dir;
    std::string path = dir.path("cache.db");
    exec(path, "CREATE TABLE t(x); PRAGMA default_cache_size=1000000;");
    const char *message = nullptr;
    {
        Connection reader(path);
        ASSERT_EQ(guardConnection(reader.db, readingConnection, &message), SQLITE_OK);
        EXPECT_EQ(reader.integer("PRAGMA cache_size;"), readerCacheSize);
        // Reloading the schema after another connection changed it keeps the bound.
        exec(path, "CREATE TABLE u(y);");
        EXPECT_EQ(reader.integer("SELECT count(*) FROM sqlite_master;"), 2);
        EXPECT_EQ(reader.integer("PRAGMA cache_size;"), readerCacheSize);
    }
    {
        Connection writer(path);
        ASSERT_EQ(guardConnection(writer.db, writingConnection, &message), SQLITE_OK);
        EXPECT_EQ(writer.integer("PRAGMA cache_size;"), 1000000);
    }
    // Nothing of the reader's reached the file.
    EXPECT_EQ(scalar(path, "PRAGMA default_cache_size"), "1000000");
}

TEST(GuardCache, AFileSQLiteCannotReadFailsTheReadersGuardWithSQLitesMessage)
{
    TempDir dir;
    std::string path = dir.path("text.db");
    writeFileBytes(path, std::string(4096, 'x'));
    Connection reader(path);
    const char *message = nullptr;
    EXPECT_EQ(guardConnection(reader.db, readingConnection, &message), SQLITE_NOTADB);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "file is not a database");
}

} // namespace
