#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/support/fault_vfs.h"

// The fault VFS must be SQLite's default before a library registers its
// lockless VFS, which copies the default of that moment.
int main(int argc, char **argv)
{
    strovtest::installFaultVfs();
    // A small heap makes SQLite spill its page cache into the file early, so
    // that runs of a few hundred kilobytes already write (and fail, and get
    // killed) while they are open, not only when they commit.
    sqlite3_soft_heap_limit64(256 * 1024);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
