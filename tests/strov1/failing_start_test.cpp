#include <gtest/gtest.h>

#include <sqlite3.h>

#include "strov1/strov1.h"
#include "tests/strov1/printed.h"
#include "tests/support/fixtures.h"

using namespace strovtest;

namespace {

// A default VFS that can refuse to open rollback journals, installed before
// the library's first start so that its lockless copy wraps this one. With
// the switch off it is SQLite's own default.
sqlite3_vfs journalFaultVfs;
int (*passOpen)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *);
bool refuseJournals = false;

int faultyOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (refuseJournals && (flags & SQLITE_OPEN_MAIN_JOURNAL)) {
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return passOpen(vfs, name, file, flags, outFlags);
}

const bool installed = [] {
    sqlite3_initialize();
    journalFaultVfs = *sqlite3_vfs_find(nullptr);
    journalFaultVfs.zName = "journal-fault";
    passOpen = journalFaultVfs.xOpen;
    journalFaultVfs.xOpen = faultyOpen;
    return sqlite3_vfs_register(&journalFaultVfs, 1) == SQLITE_OK;
}();

} // namespace

// The first write of the transaction cannot get its journal: the start
// prints SQLite's message once, returns null and, as the sanitizer build
// checks, leaves no connection, statement or handle behind.
TEST(FailingStart, ClosesWhatItOpened)
{
    ASSERT_TRUE(installed);
    TempDir dir;
    std::string file = dir.path("set.strov");
    Dataset *ds = reinterpret_cast<Dataset *>(1);
    refuseJournals = true;
    std::string printed = printedBy([&] { ds = startDataset(file.c_str(), "demo", 5); });
    refuseJournals = false;
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(printed, "SQLite Error: unable to open database file\n");
    // Nothing was committed: the file holds no table.
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM sqlite_master"), (Rows{{integer(0)}}));

    // The same process starts the next dataset normally.
    ds = startDataset(file.c_str(), "demo", 5);
    ASSERT_NE(ds, nullptr);
    endDataset(ds);
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM row_data"), (Rows{{integer(5)}}));
}
