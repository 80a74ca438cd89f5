/* What stands beside a dataset file at the names SQLite opens by itself: a
   journal that is no regular file, a write-ahead log, a file in WAL mode.
   Every open looks before SQLite opens anything: none blocks, none creates a
   file beside the dataset, and a refused one leaves the file as it was. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "strovread/strovread.h"
#include "tests/opening/calls.h"
#include "tests/opening/children.h"
#include "tests/opening/opening_support.h"
#include "tests/support/fixtures.h"

using namespace openingtest;
using strovtest::fileBytes;
using strovtest::TempDir;

namespace {

/* Something other than a regular file at a name beside the dataset file. */
struct Beside {
    const char *name;
    // Appended to the dataset's whole path, since SQLite names its journal and log after the
    // database file.
    const char *suffix;
    bool fifo; // else a directory
};
// Both kinds stand at both names. The suffix, not the kind, decides which message the reader test
// expects.
const Beside besides[] = {
    {"FIFO journal", "-journal", true},
    {"directory journal", "-journal", false},
    {"FIFO log", "-wal", true},
    {"directory log", "-wal", false},
};

// ASSERT_EQ needs a void function, and its failure leaves only this one: the calling test runs on
// with nothing placed.
void place(const Beside &b, const std::string &name)
{
    ASSERT_EQ(b.fifo ? mkfifo(name.c_str(), 0600) : mkdir(name.c_str(), 0700), 0) << name;
}

// Uses lstat, so a symbolic link put at the name would not pass for the FIFO or directory placed
// there.
bool stillThere(const Beside &b, const std::string &name)
{
    struct stat info;
    return lstat(name.c_str(), &info) == 0 && (b.fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode));
}

/* What a refused writer open tells: version 3 through its callback, the
   others in their "Error opening" line. */
std::string refusal(int version, const std::string &path, const std::string &message)
{
    return version == 3 ? message + "\n" : "Error opening " + path + ": " + message + "\n";
}

/* A writer's open in a bounded child: "null|what it told", or "handle|...". */
std::string openInChild(const Writer &w, Open how, const std::string &path, bool *finished)
{
    // Opening a FIFO can wait for its other end without limit, so the open runs in a bounded
    // child. Callers check finished first: the returned text means nothing for a child that did
    // not end by itself.
    strovtest::ProgramResult result = bounded([&] {
        void *handle = nullptr;
        std::string said = told([&] { handle = w.open(how, path.c_str()); });
        // The end runs outside told, so the result holds only what the open itself said.
        if (handle != nullptr) w.end(handle, how);
        return std::string(handle ? "handle|" : "null|") + said;
    });
    *finished = ended(result);
    return result.out;
}

} // namespace

// Runs the reader with and without verify against each object at a side name. The refusal must
// name the side file, and afterwards the object, the directory's names and the dataset's bytes
// must be what they were before.
TEST(SideFiles, AReaderRefusesWhatSQLiteWouldBlockOnOrTurnToWal)
{
    for (const Beside &b : besides) {
        for (bool verify : {false, true}) {
            SCOPED_TRACE(std::string(b.name) + (verify ? ", verify" : ", open"));
            TempDir dir;
            const std::string path = dir.path("d.strov");
            writeFixture(3, path);
            const std::string before = fileBytes(path);
            const std::string side = path + b.suffix;
            place(b, side);
            strovtest::ProgramResult result = bounded([&] { return readerSays(path, verify); });
            ASSERT_TRUE(ended(result)) << "the reader did not return";
            // The two messages differ because a journal is refused for its file type, while a log
            // is refused for being there at all.
            const std::string expected =
                std::string(b.suffix) == "-journal"
                    ? std::to_string(STROV_ERROR_OPEN) + "|" + path + ": its journal " + side + " is not a regular file"
                    : std::to_string(STROV_ERROR_OPEN) + "|" + path + ": a write-ahead log " + side +
                          " lies beside it; dataset files never use one, and reading would create files beside it";
            EXPECT_EQ(result.out, expected);
            EXPECT_TRUE(stillThere(b, side));
            // The names come sorted, and "d.strov" precedes its own longer forms. A "-shm" index
            // or any other file made by the read would show up as an extra name.
            EXPECT_EQ(namesIn(dir.path("")), (std::vector<std::string>{"d.strov", std::string("d.strov") + b.suffix}));
            EXPECT_TRUE(fileBytes(path) == before) << "the file changed";
        }
    }
}

// Goes through the kinds of open each built version has. The start is among them: although it
// replaces an ordinary leftover log, as the WalFiles tests show, a FIFO or directory at a side
// name must stop it before it touches the old dataset.
TEST(SideFiles, EveryWriterOpenRefusesThemAndLeavesTheFile)
{
    for (int version : {3, 2, 1}) {
        if (!haveWriter(version)) continue;
        const Writer &w = writer(version);
        for (Open how : {Open::start, Open::reopen, Open::bare, Open::bareNew}) {
            if (!w.has(how)) continue;
            for (const Beside &b : besides) {
                SCOPED_TRACE("version " + std::to_string(version) + " " + openName(how) + ", " + b.name);
                TempDir dir;
                const std::string path = dir.path("d.strov");
                writeFixture(version, path);
                // Taken before the side object is placed and the open runs, so the comparison
                // below catches a start that had already replaced or emptied the dataset.
                const std::string before = fileBytes(path);
                const std::string side = path + b.suffix;
                place(b, side);
                bool finished = false;
                std::string said = openInChild(w, how, path, &finished);
                ASSERT_TRUE(finished) << "the open did not return";
                EXPECT_EQ(said, "null|" + refusal(version, path, "unable to open database file"));
                EXPECT_TRUE(stillThere(b, side));
                EXPECT_TRUE(fileBytes(path) == before) << "the file changed";
            }
        }
    }
}

TEST(SideFiles, AJournalBesideALinksTargetIsTheOneLookedAt)
{
    // Two directories keep the names apart: the FIFO stands beside the target as d.strov-journal
    // in dir, while nothing stands beside link.strov in other. A check that only added the suffix
    // to the link's path would find nothing to refuse.
    TempDir dir, other;
    const std::string path = dir.path("d.strov");
    writeFixture(3, path);
    const std::string link = other.path("link.strov");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo((path + "-journal").c_str(), 0600), 0);
    strovtest::ProgramResult read = bounded([&] { return readerSays(link); });
    ASSERT_TRUE(ended(read)) << "the reader did not return";
    // The message names the dataset by the link the caller gave, but the journal by the target's
    // path, where SQLite would look for it.
    EXPECT_EQ(read.out, std::to_string(STROV_ERROR_OPEN) + "|" + link + ": its journal " + path +
                            "-journal is not a regular file");
    bool finished = false;
    std::string said = openInChild(writer(3), Open::reopen, link, &finished);
    ASSERT_TRUE(finished) << "the reopen did not return";
    EXPECT_EQ(said, "null|unable to open database file\n");
}

namespace {

/* The fixture of that version in WAL mode, as SQLite's shell would leave it:
   the log checkpointed and gone, the header saying WAL. */
void writeWalFixture(int version, const std::string &path)
{
    writeFixture(version, path);
    sqlite3 *db = nullptr;
    // The VFS is named, so this connection uses the system's own one whichever VFS is the default
    // in the test process.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; SELECT count(*) FROM col_data;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closing the last connection checkpoints the log and deletes it with its index, so only the
    // main file is left.
    sqlite3_close(db);
    // Bytes 18 and 19 of an SQLite header are the write and read format versions: 1 for a rollback
    // journal, 2 for WAL. This proves the switch was kept in the file, without which the tests
    // would check an ordinary dataset.
    std::string header = fileBytes(path).substr(18, 2);
    ASSERT_EQ(header, std::string("\2\2", 2));
}

// With walMode the file's own header says WAL and no log lies beside it; with strayLog the header
// is ordinary and a log lies beside it.
enum class Log { walMode, strayLog };

} // namespace

TEST(WalFiles, AreRefusedWithNothingCreatedBesideThem)
{
    for (Log log : {Log::walMode, Log::strayLog}) {
        for (int version : {3, 2}) {
            SCOPED_TRACE(std::string(log == Log::walMode ? "WAL mode" : "a stray log") + ", version " +
                         std::to_string(version));
            TempDir dir;
            const std::string path = dir.path("d.strov");
            if (log == Log::walMode) {
                writeWalFixture(version, path);
            } else {
                writeFixture(version, path);
                strovtest::writeFileBytes(path + "-wal", "");
            }
            // Listed after the setup, so the expected names fit either case: d.strov alone in WAL
            // mode, d.strov and d.strov-wal with a stray log.
            const std::vector<std::string> names = namesIn(dir.path(""));
            const std::string before = fileBytes(path);

            // Both reads share one child and are joined by a newline, which is why the expected
            // text is the same refusal twice.
            strovtest::ProgramResult read = bounded([&] { return readerSays(path) + "\n" + readerSays(path, true); });
            ASSERT_TRUE(ended(read));
            // WAL mode is a property of the file itself and gives the not-a-dataset code; a stray
            // log is a matter of its surroundings and gives the open error.
            const std::string refused =
                log == Log::walMode
                    ? std::to_string(STROV_ERROR_NOT_DATASET) + "|" + path +
                          ": the file is in WAL mode, which dataset files never use"
                    : std::to_string(STROV_ERROR_OPEN) + "|" + path + ": a write-ahead log " + path +
                          "-wal lies beside it; dataset files never use one, and reading would create files beside it";
            EXPECT_EQ(read.out, refused + "\n" + refused);
            EXPECT_EQ(namesIn(dir.path("")), names);

            const Writer &w = writer(version);
            // The start is left out because it replaces such a file instead of refusing it, as the
            // next tests check.
            for (Open how : {Open::reopen, Open::bare}) {
                if (!w.has(how)) continue;
                SCOPED_TRACE(openName(how));
                bool finished = false;
                std::string said = openInChild(w, how, path, &finished);
                ASSERT_TRUE(finished);
                // The writers give one message for both cases, unlike the reader above.
                EXPECT_EQ(said, "null|" + refusal(version, path, "unable to open database file"));
                EXPECT_EQ(namesIn(dir.path("")), names);
                EXPECT_TRUE(fileBytes(path) == before) << "the file changed";
            }
        }
    }
}

// A start does not need to read the old file, so one in WAL mode is no reason to refuse.
TEST(WalFiles, AStartReplacesAFileInWalModeWithItsLogAndIndex)
{
    for (int version : {3, 2, 1}) {
        if (!haveWriter(version)) continue;
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        const std::string path = dir.path("d.strov");
        // The old file is a version 3 dataset whichever writer runs. For the version 2 writer the
        // file must then read as version 2, which shows that it was replaced and not reused.
        writeWalFixture(3, path);
        bool finished = false;
        std::string said = openInChild(writer(version), Open::start, path, &finished);
        ASSERT_TRUE(finished);
        EXPECT_EQ(said, "handle|");
        EXPECT_EQ(namesIn(dir.path("")), std::vector<std::string>{"d.strov"});
        // Both format bytes are back to 1, the rollback journal mode, so the new file did not
        // inherit the old header's 2.
        EXPECT_EQ(fileBytes(path).substr(18, 2), std::string("\1\1", 2));
        // The child opens and ends the run without adding a column, hence 0 columns.
        EXPECT_EQ(readerSays(path), "version " + std::to_string(version) + ", 0 columns");
    }
}

namespace {

/* What a process killed while it wrote a file in WAL mode leaves: the file,
   its log holding the last transaction, the log's index and a journal of an
   older run. No process holds any of them. */
void writeLeftovers(const std::string &path, bool strayLog)
{
    writeFixture(3, path);
    if (strayLog) {
        strovtest::writeFileBytes(path + "-wal", "");
        return;
    }
    // The child must exit with its connection still open, because a normal close would checkpoint
    // the log and remove it. The SQL results are not checked here; the caller's list of names
    // shows whether the log and index came to exist.
    strovtest::ProgramResult killed = strovtest::runInChild([&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; INSERT INTO meta_data (value, table_name, name) VALUES "
                     "('x', 'STROV', 'late');",
                     nullptr, nullptr, nullptr);
        _exit(0); // as if killed: the log is neither checkpointed nor deleted
        return std::string();
    });
    ASSERT_TRUE(killed.exitedWith(0));
    // Written once the child is gone, so that its SQLite does not meet a journal while it switches
    // the file to WAL mode.
    strovtest::writeFileBytes(path + "-journal", "left by an older run");
}

} // namespace

// Covers ordinary files at the side names, where the FIFO and directory cases above are refused.
// The start must take the old dataset and its companions away together, since a log or journal
// left behind would be taken for the new file's own.
TEST(WalFiles, AStartReplacesAFileThatNoRunHoldsWithTheFilesBesideIt)
{
    for (bool strayLog : {true, false}) {
        for (int version : {3, 2, 1}) {
            if (!haveWriter(version)) continue;
            SCOPED_TRACE(std::string(strayLog ? "a stray log" : "a killed WAL writer's files") + ", version " +
                         std::to_string(version));
            TempDir dir;
            const std::string path = dir.path("d.strov");
            writeLeftovers(path, strayLog);
            // Checks the setup first: without these files in place, the single name expected after
            // the start would prove nothing.
            EXPECT_EQ(namesIn(dir.path("")), strayLog ? (std::vector<std::string>{"d.strov", "d.strov-wal"})
                                                      : (std::vector<std::string>{"d.strov", "d.strov-journal",
                                                                                  "d.strov-shm", "d.strov-wal"}));
            bool finished = false;
            std::string said = openInChild(writer(version), Open::start, path, &finished);
            ASSERT_TRUE(finished);
            EXPECT_EQ(said, "handle|");
            EXPECT_EQ(namesIn(dir.path("")), std::vector<std::string>{"d.strov"});
            EXPECT_EQ(fileBytes(path).substr(18, 2), std::string("\1\1", 2));
            EXPECT_EQ(readerSays(path), "version " + std::to_string(version) + ", 0 columns");
        }
    }
}

// The counterpart of the stray log case above: there the log went with the dataset it lay beside,
// here no dataset exists to replace.
TEST(WalFiles, ALogBesideNoFileStillRefusesAStart)
{
    // Nothing at the path took it along: SQLite would leave it beside the new
    // file, turning every later connection to WAL mode.
    for (int version : {3, 2, 1}) {
        if (!haveWriter(version)) continue;
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        const std::string path = dir.path("d.strov");
        strovtest::writeFileBytes(path + "-wal", "");
        bool finished = false;
        std::string said = openInChild(writer(version), Open::start, path, &finished);
        ASSERT_TRUE(finished);
        EXPECT_EQ(said, "null|" + refusal(version, path, "unable to open database file"));
        // The refused start neither removes the log nor leaves a new d.strov behind.
        EXPECT_EQ(namesIn(dir.path("")), std::vector<std::string>{"d.strov-wal"});
    }
}
