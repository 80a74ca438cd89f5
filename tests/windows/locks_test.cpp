// The locks of a run on Windows, where SQLite's win32 VFS takes them with
// LockFileEx: the lockless VFS passes them on, so a locking connection of the
// host's own process (one per file handle, as Windows locks are) sees a run
// as a writer, and every open that meets another writer's lock fails with
// SQLite's message and writes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "strov3/strov3.h"
#include "strovread/strovread.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

const int32_t values[2] = {4, 5};

void writeBase(const std::string &path)
{
    Dataset *ds = startDataset(path.c_str(), "locks", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "first", values, 0), 1);
    endDataset(ds, 0);
}

} // namespace

TEST(WindowsLocks, ARunKeepsALockingWriterOut)
{
    TempDir dir;
    const std::string path = dir.path("run.strov");
    messages.clear();
    writeBase(path);
    Dataset *ds = reopenDataset(path.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "second", values, 0), 1);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, platformVfs()), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_BUSY);
    EXPECT_STREQ(sqlite3_errmsg(other), "database is locked");
    sqlite3_close(other);

    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(path, "SELECT name FROM col_data ORDER BY id"), (Rows{{text("first")}, {text("second")}}));
}

TEST(WindowsLocks, EveryOpenMeetingAnotherWritersLockWritesNothing)
{
    TempDir dir;
    const std::string path = dir.path("held.strov");
    messages.clear();
    writeBase(path);
    const std::string before = fileBytes(path);

    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READWRITE, platformVfs()), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_EQ(reopenDataset(path.c_str(), collectMessage), nullptr);
    // The start does not delete a file another run is writing.
    EXPECT_EQ(startDataset(path.c_str(), "again", 2, collectMessage), nullptr);
    Dataset *bare = openStrov(path.c_str(), collectMessage, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(setMetaData(bare, "STROV", "second", "v", nullptr, 0, 0), 0);
    endDataset(bare, 0);
    EXPECT_EQ(messages, std::vector<std::string>(3, "database is locked"));

    // A reader reads the file as it was until the writer has a journal, then
    // says the file is being written.
    strov_error error;
    strov_file *read = strov_open(path.c_str(), &error);
    ASSERT_NE(read, nullptr) << error.message;
    EXPECT_EQ(strov_column_count(read), 1);
    strov_close(read);
    ASSERT_EQ(sqlite3_exec(holder, "INSERT INTO meta_data (name) VALUES ('held');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(strov_open(path.c_str(), &error), nullptr);
    EXPECT_EQ(error.code, STROV_ERROR_BUSY);
    EXPECT_EQ(std::string(error.message),
              path + ": another process is writing the file now; read it when its run has ended");

    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(fileBytes(path) == before) << "the file changed";
    EXPECT_EQ(query(path, "SELECT name FROM col_data ORDER BY id"), Rows{{text("first")}});
}

TEST(WindowsLocks, AStartReplacesAFileNoRunHoldsWithTheFilesBesideIt)
{
    // Windows deletes no file that is open: the start looks for a writer
    // with the file open, and deletes it once it has closed it.
    TempDir dir;
    const std::string path = dir.path("left.strov");
    messages.clear();
    writeBase(path);
    for (const char *suffix : {"-journal", "-wal", "-shm"}) writeFileBytes(path + suffix, "left over");
    Dataset *ds = startDataset(path.c_str(), "again", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "new", values, 0), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(path, "SELECT name FROM col_data ORDER BY id"), Rows{{text("new")}});
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        DWORD attributes = GetFileAttributesA((path + suffix).c_str());
        EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << suffix;
    }
}
