/* One writer at a time, across processes: a run holds the file's reserved
   lock, so a second run, a start over the file and a bare handle's write all
   fail with "database is locked" and write nothing, while readers never keep
   a run out. A reader tells a run being written now from one a killed
   process left. */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>
#include <sstream>

#include "strovread/strovread.h"
#include "tests/opening/calls.h"
#include "tests/opening/children.h"
#include "tests/opening/opening_support.h"
#include "tests/support/fixtures.h"

using namespace openingtest;
using strovtest::fileBytes;
using strovtest::TempDir;

namespace {

// Gives each test a new directory with a complete fixture file of the version under test, so no
// test sees what another wrote.
class Runs : public ::testing::TestWithParam<int> {
protected:
    TempDir dir;
    // Built from dir, which therefore has to be declared first: members are initialised in the
    // order of their declaration.
    std::string path = dir.path("d.strov");
    const Writer &w = writer(GetParam());
    void SetUp() override { writeFixture(GetParam(), path); }
};

/* Reopens, adds the column and holds the run open; ends it when released. */
std::function<std::string()> holdRun(const Writer &w, const std::string &path, void **handle, const char *column)
{
    // The writer and path are captured by reference and must outlive the returned function. The
    // handle is stored in the memory of whichever process runs it, which is the child's under
    // HeldChild.
    return [&w, &path, handle, column] {
        std::string said = told([&] {
            *handle = w.open(Open::reopen, path.c_str());
            if (*handle != nullptr && w.addColumn(*handle, column) != 1) keepMessage("(no column)");
        });
        // Exactly "holding|" means that the run opened, the column was added and nothing was told.
        return std::string(*handle ? "holding|" : "null|") + said;
    };
}

std::string verified(const std::string &path)
{
    return readerSays(path, true);
}

std::string expectedVerify(int version, const std::string &names)
{
    // Each name ends with a newline, so counting newlines counts columns: "a\nb\n" gives "2
    // columns|0", the 0 being strov_verify's result.
    return "version " + std::to_string(version) + ", " + std::to_string(std::count(names.begin(), names.end(), '\n')) +
           " columns|0";
}

} // namespace

TEST_P(Runs, ASecondWriterFailsWhileARunHoldsTheFile)
{
    const std::string names = columnNames(path);
    void *handle = nullptr;
    // Both functions run in the same child, so the second finds the handle the first stored. The
    // parent's own handle stays null.
    HeldChild run(holdRun(w, path, &handle, "held"), [&] { w.end(handle, Open::reopen); });
    ASSERT_EQ(run.held(), "holding|");
    // Taken while the run is open, so anything it has already put in the file is part of what must
    // stay the same.
    const std::string during = fileBytes(path);

    // call | what it tells
    struct Case {
        Open how;
        bool write; // write through the handle it gives
    };
    // The bare open is expected to succeed and fail only at its write; the other three are
    // expected to fail in the open itself. Version 2 has no bare ways and goes through the first
    // two cases only.
    for (Case c :
         {Case{Open::reopen, false}, Case{Open::start, false}, Case{Open::bare, true}, Case{Open::bareNew, false}}) {
        if (!w.has(c.how)) continue;
        SCOPED_TRACE(openName(c.how));
        // A writer that waited for the lock instead of failing would be killed by the time bound
        // and caught by ended(), not hang the test.
        strovtest::ProgramResult second = bounded([&] {
            void *other = nullptr;
            std::string said = told([&] {
                other = w.open(c.how, path.c_str());
                if (other != nullptr && c.write) {
                    keepMessage(w.addEntry(other, "second") == 1 ? "(written)" : "(refused)");
                }
                if (other != nullptr) w.end(other, c.how);
            });
            return std::string(other ? "handle|" : "null|") + said;
        });
        ASSERT_TRUE(ended(second));
        const std::string locked = "database is locked";
        if (c.write) {
            EXPECT_EQ(second.out, "handle|" + locked + "\n(refused)\n");
        } else {
            // Version 3, and a reopen in version 2, tell the bare message. A start in version 2 is
            // expected to put "Error opening" and the path before it.
            EXPECT_EQ(second.out, "null|" + (GetParam() == 3 || c.how == Open::reopen
                                                 ? locked + "\n"
                                                 : "Error opening " + path + ": " + locked + "\n"));
        }
        EXPECT_TRUE(fileBytes(path) == during) << "the file changed";
    }
    // Readers are told that the file is being written, not that it holds an
    // abandoned run.
    EXPECT_EQ(readerSays(path), std::to_string(STROV_ERROR_BUSY) + "|" + path +
                                    ": another process is writing the file now; read it when its run has ended");

    // Lets the child end its run and waits for it to exit, so the checks below see the finished
    // file.
    EXPECT_EQ(run.release(), 0);
    EXPECT_EQ(columnNames(path), names + "held\n");
    EXPECT_EQ(verified(path), expectedVerify(GetParam(), names + "held\n"));
}

TEST_P(Runs, ReadersNeverKeepARunOut)
{
    const std::string names = columnNames(path);
    // A reader through SQLite's own locking VFS, inside a read transaction:
    // it holds the file's shared lock until it is let go.
    sqlite3 *reader = nullptr;
    HeldChild read(
        [&] {
            sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, "unix");
            // A plain BEGIN takes no lock; the SELECT after it does, and the open transaction
            // keeps it until the COMMIT.
            return std::string(
                sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM col_data;", nullptr, nullptr, nullptr) == SQLITE_OK
                    ? "reading"
                    : sqlite3_errmsg(reader));
        },
        [&] {
            sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(reader);
        });
    ASSERT_EQ(read.held(), "reading");
    // The whole run, from reopen to end, takes place while the reader still holds its lock; the
    // reader is let go only after the result is checked.
    strovtest::ProgramResult run = bounded([&] {
        void *handle = nullptr;
        std::string said = told([&] {
            handle = w.open(Open::reopen, path.c_str());
            if (handle != nullptr && w.addColumn(handle, "while read") != 1) keepMessage("(no column)");
            if (handle != nullptr) w.end(handle, Open::reopen);
        });
        return std::string(handle ? "handle|" : "null|") + said;
    });
    ASSERT_TRUE(ended(run));
    EXPECT_EQ(run.out, "handle|");
    EXPECT_EQ(read.release(), 0);
    EXPECT_EQ(columnNames(path), names + "while read\n");
    EXPECT_EQ(verified(path), expectedVerify(GetParam(), names + "while read\n"));
}

TEST_P(Runs, AKilledRunIsAbandonedAndTheNextReopenRollsItBack)
{
    const std::string names = columnNames(path);
    void *handle = nullptr;
    // The second function is empty because this child is killed while it waits, so its handle is
    // never ended.
    HeldChild run(holdRun(w, path, &handle, "lost"), [] {});
    ASSERT_EQ(run.held(), "holding|");
    const std::string busy = std::to_string(STROV_ERROR_BUSY) + "|";
    // Compares just the code and the bar after it; the full message is checked in the test above.
    EXPECT_EQ(readerSays(path).substr(0, busy.size()), busy);
    // Returns once the child is reaped, and its locks went with it. The next read therefore meets
    // the same unfinished run with no writer behind it, and the expected answer changes from busy
    // to hot journal.
    run.kill();
    EXPECT_EQ(readerSays(path), std::to_string(STROV_ERROR_HOT_JOURNAL) + "|" + path +
                                    ": the file holds an unfinished run; its journal " + path +
                                    "-journal restores the previous state (strov recover " + path +
                                    " rolls the run back)");
    strovtest::ProgramResult next = bounded([&] {
        void *other = nullptr;
        // Adds no column, so the names can match the original list only if the reopen took "lost"
        // back out.
        std::string said = told([&] {
            other = w.open(Open::reopen, path.c_str());
            if (other != nullptr) w.end(other, Open::reopen);
        });
        return std::string(other ? "handle|" : "null|") + said;
    });
    ASSERT_TRUE(ended(next));
    EXPECT_EQ(next.out, "handle|");
    // Neither the killed run's column nor any other may remain.
    EXPECT_EQ(columnNames(path), names);
    EXPECT_EQ(verified(path), expectedVerify(GetParam(), names));
}

TEST_P(Runs, RacingAppendsLandWholeOrFailCleanly)
{
    std::string names = columnNames(path);
    // The rounds share one file, so each starts from what the earlier ones left, and names carries
    // the expected list forward.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> said = race(2, [&](int i) {
            // Unique to the round and child, so a name in the file tells whose run landed: child 1
            // of round 2 adds "r2c1".
            const std::string column = "r" + std::to_string(round) + "c" + std::to_string(i);
            void *handle = nullptr;
            std::string messages = told([&] {
                handle = w.open(Open::reopen, path.c_str());
                if (handle != nullptr && w.addColumn(handle, column.c_str()) != 1) keepMessage("(no column)");
                if (handle != nullptr) w.end(handle, Open::reopen);
            });
            return (handle ? "handle|" : "null|") + messages;
        });
        // Runs that did not overlap both land, in either order.
        std::multiset<std::string> landed;
        for (int i = 0; i < 2; ++i) {
            // Two outcomes are allowed: a run that told nothing, or a refusal at the reopen with
            // the lock message alone. A handle followed by any message fails, since that run was
            // neither whole nor cleanly refused.
            EXPECT_TRUE(said[i] == "handle|" || said[i] == "null|database is locked\n") << said[i];
            if (said[i] == "handle|") landed.insert("r" + std::to_string(round) + "c" + std::to_string(i));
        }
        const std::string after = columnNames(path);
        // Columns from before the round must still be there, unchanged and in front; this also
        // makes the substr below valid.
        ASSERT_EQ(after.substr(0, names.size()), names);
        std::multiset<std::string> added;
        std::istringstream rest(after.substr(names.size()));
        for (std::string name; std::getline(rest, name);) added.insert(name);
        // The file must hold just the columns whose runs reported success. If child 0 is refused
        // in round 2 and child 1 lands, both sets are {"r2c1"}. Multisets also catch a column
        // stored twice.
        EXPECT_EQ(added, landed);
        names = after;
        EXPECT_EQ(verified(path), expectedVerify(GetParam(), names));
    }
}

// Version 1 is left out because its table has no reopen, which these tests are built on. The
// tests' names end in "v3" or "v2".
INSTANTIATE_TEST_SUITE_P(Versions, Runs, ::testing::Values(3, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return "v" + std::to_string(info.param); });
