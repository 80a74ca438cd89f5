// Files that lie about their row count or carry SQL of their own, and other
// connections touching a file while a run is open on it: the reopen of
// versions 3 and 2, each loaded as a host loads it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "strovread/strovread.h"
#include "tests/hostile/calls.h"
#include "tests/support/fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/hostile_files.h"
#include "tests/support/program.h"

using namespace hostiletest;
using namespace strovtest;

namespace {

const int32_t rows = 8;

// What the host holds: exactly rows values and labels.
struct Host {
    std::vector<int32_t> ints{11, -2, 33, 44, 0x7fffffff, 6, 7, 8};
    std::vector<std::string> labelTexts{"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<const char *> labels;
    Host()
    {
        for (const std::string &l : labelTexts) labels.push_back(l.c_str());
    }
};

class HostileFiles : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { messages.clear(); }

    // An ended dataset of the host's rows with one column written by write.
    void writeBase(const std::function<int32_t(void *)> &write)
    {
        messages.clear();
        void *ds = w.startDataset(file.c_str(), "base", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(write(ds), 1);
        ASSERT_EQ(w.addRowLabels(ds, "id", host.labels.data(), nullptr), 1);
        w.endDataset(ds, false);
        ASSERT_TRUE(messages.empty());
    }
    void writeBase()
    {
        writeBase([this](void *ds) { return w.addIntColumn(ds, "first", host.ints.data()); });
    }

    // A reopen that must be refused with message and leave the file as it
    // was. Were it given a handle, the host would append a column from its
    // own arrays, which a sanitizer build would catch reading past them.
    void expectRefused(const std::string &message, const std::string &what)
    {
        messages.clear();
        std::string bytes = fileBytes(file);
        void *ds = w.reopenDataset(file.c_str(), collectMessage);
        EXPECT_EQ(ds, nullptr) << what;
        if (ds != nullptr) {
            w.addIntColumn(ds, "appended", host.ints.data());
            if (w.canRollBack())
                w.abandonDataset(ds);
            else
                w.endReopenedDataset(ds, false);
        }
        EXPECT_EQ(messages, std::vector<std::string>{message}) << what;
        EXPECT_EQ(fileBytes(file), bytes) << what;
    }

    // A reopen that takes rowCount rows: a column appended from an array of
    // exactly that many values that ends at an unreadable page is stored.
    void expectReopens(int32_t rowCount, const std::string &what)
    {
        messages.clear();
        void *ds = w.reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr) << what << ": " << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(v.rowCount(ds), rowCount) << what;
        std::vector<int32_t> values(static_cast<size_t>(rowCount));
        for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<int32_t>(i) * 7 - 1;
        GuardedBytes guarded(values.data(), values.size() * 4);
        EXPECT_EQ(w.addIntColumn(ds, "appended", guarded.as<int32_t>()), 1) << what;
        w.endReopenedDataset(ds, false);
        EXPECT_TRUE(messages.empty()) << what;
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name = 'appended'"), (Rows{{blob(bytesOf(values))}}))
            << what;
    }

    // The digest entries, in order: (what tells them apart, value).
    Rows digestEntries()
    {
        return query(file, std::string("SELECT ") + v.digestKeyColumn + ", value FROM meta_data WHERE " +
                               v.digestCondition + " ORDER BY rowid");
    }

    const VersionCalls &v = calls(GetParam());
    const hostkit::Writer &w = *v.writer;
    Host host;
    TempDir dir;
    std::string file = dir.path("set.strov");
};

std::string versionName(const ::testing::TestParamInfo<int> &info)
{
    return "v" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Versions, HostileFiles, ::testing::Values(3, 2), versionName);

// What version 3 alone has: labels stopped by a progress callback, Str4
// columns without a string table.
class HostileFilesOfV3 : public HostileFiles {};
INSTANTIATE_TEST_SUITE_P(Version3, HostileFilesOfV3, ::testing::Values(3), versionName);

} // namespace

TEST_P(HostileFiles, DamagedRowDataIsRefusedWhereItsCountOutrunsAColumn)
{
    for (const HostileRows &c : hostileRows()) {
        writeBase();
        exec(file, c.damage);
        // The reader refuses the ids; labels of another count than the
        // column's open, and the column alone fails to read.
        strov_error error;
        strov_file *read = strov_open(file.c_str(), &error);
        if (c.readerRefuses) {
            EXPECT_EQ(read, nullptr) << c.what;
            EXPECT_EQ(std::string(error.message), file + ": " + c.message) << c.what;
        } else {
            ASSERT_NE(read, nullptr) << c.what << ": " << error.message;
            EXPECT_EQ(strov_row_count(read), std::stoll(scalar(file, "SELECT COUNT(*) FROM row_data"))) << c.what;
            std::vector<int32_t> values(static_cast<size_t>(strov_row_count(read)));
            EXPECT_EQ(strov_read_column(read, 0, values.data(), values.size() * 4), STROV_ERROR_CORRUPT) << c.what;
            EXPECT_EQ(std::string(strov_last_error(read)).rfind("column 1 \"first\": data is 32 bytes", 0), 0u)
                << strov_last_error(read);
        }
        strov_close(read);
        if (c.message != nullptr) {
            expectRefused(c.message, c.what);
            continue;
        }
        // Fewer labels than the column holds: the reopen takes the labels'.
        expectReopens(5, c.what);
    }
}

TEST_P(HostileFilesOfV3, FilesOfTheWritersWhoseLabelsAndColumnsDisagree)
{
    std::vector<unsigned char> codes(2, 0x1b);
    // Fewer labels than rows: the reopen takes the labels' count; the
    // column, longer than that needs, is read past by nothing.
    void *ds = w.startDataset(file.c_str(), "base", rows, collectMessage);
    ASSERT_EQ(w.addIntColumn(ds, "first", host.ints.data()), 1);
    ASSERT_EQ(w.addRowLabels(ds, "id", host.labels.data(), [](int32_t i) { return i == 4 ? 0 : 1; }), 0);
    w.endDataset(ds, false);
    expectReopens(5, "labels stopped by the progress callback after five");
    // A Str4 column of format 3 holds its rows like any other.
    writeBase([&](void *d) { return v.addStr4WithoutTable(d, "c", codes.data()); });
    exec(file, "INSERT INTO row_data (label) VALUES ('ninth');");
    expectRefused("row_data holds 9 rows but column \"c\" holds 2 bytes, too few for 9",
                  "a format-3 Str4 column and one label more");
}

TEST_P(HostileFiles, EveryColumnKindShorterThanTheRowsIsRefused)
{
    std::vector<unsigned char> bits(1, 0x5a);
    std::vector<unsigned char> codes(2, 0x1b);
    std::vector<float> floats(rows, 1.5f);
    std::vector<double> doubles(rows, -2.25);
    const char *strings[] = {"p", "q"};
    struct Case {
        const char *kind;
        std::function<int32_t(void *)> write;
        const char *holds;
    } cases[] = {
        {"bool", [&](void *ds) { return w.addBoolColumn(ds, "c", bits.data()); }, "1 byte"},
        {"int", [&](void *ds) { return w.addIntColumn(ds, "c", host.ints.data()); }, "32 bytes"},
        {"float", [&](void *ds) { return w.addFloatColumn(ds, "c", floats.data()); }, "32 bytes"},
        {"double", [&](void *ds) { return w.addDoubleColumn(ds, "c", doubles.data()); }, "64 bytes"},
        {"string", [&](void *ds) { return w.addStrColumn(ds, "c", host.ints.data(), strings, 2); }, "32 bytes"},
        {"Str4", [&](void *ds) { return w.addStr4Column(ds, "c", codes.data(), strings, 2); }, "2 bytes"},
    };
    // Version 3: nine labels for eight rows, every kind's blob one byte or
    // more short of nine rows. Version 2: seventeen, since a double column
    // may hold 16 rows too, of a float each (updateFloatColumn may have
    // replaced its data), but not 17.
    const bool floatsInDoubles = GetParam() == 2;
    const std::string addLabels = floatsInDoubles
                                      ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
                                        "INSERT INTO row_data (label) SELECT 'x' || i FROM n;"
                                      : "INSERT INTO row_data (label) VALUES ('ninth');";
    const std::string labelCount = floatsInDoubles ? "17" : "9";
    for (const Case &c : cases) {
        writeBase(c.write);
        exec(file, addLabels);
        expectRefused("row_data holds " + labelCount + " rows but column \"c\" holds " + c.holds + ", too few for " +
                          labelCount,
                      c.kind);
    }
}

TEST_P(HostileFiles, FilesThatAgreeWithThemselvesStillReopen)
{
    std::vector<unsigned char> bits(1, 0x5a);
    std::vector<float> floats(rows, 0.5f);
    struct Case {
        const char *what;
        std::function<void()> make;
        int32_t rowCount;
        bool updatesFloats = false; // version 2 alone has updateFloatColumn
    } cases[] = {
        // Without labels a reopen has 0 rows, whatever the columns hold.
        {"labels never written, an int column",
         [&] {
             void *ds = w.startDataset(file.c_str(), "base", rows, collectMessage);
             ASSERT_EQ(w.addIntColumn(ds, "first", host.ints.data()), 1);
             w.endDataset(ds, false);
         },
         0},
        {"labels never written, an int and a bool column",
         [&] {
             void *ds = w.startDataset(file.c_str(), "base", rows, collectMessage);
             ASSERT_EQ(w.addIntColumn(ds, "first", host.ints.data()), 1);
             ASSERT_EQ(w.addBoolColumn(ds, "flags", bits.data()), 1);
             w.endDataset(ds, false);
         },
         0},
        {"neither labels nor columns",
         [&] {
             void *ds = w.startDataset(file.c_str(), "base", rows, collectMessage);
             w.endDataset(ds, false);
         },
         0},
        {"labels and columns", [&] { writeBase(); }, rows},
        {"a double column given floats by updateFloatColumn",
         [&] {
             std::vector<double> doubles(rows, 4.0);
             writeBase([&](void *ds) { return w.addDoubleColumn(ds, "d", doubles.data()); });
             void *ds = w.reopenDataset(file.c_str(), collectMessage);
             ASSERT_NE(ds, nullptr);
             ASSERT_EQ(v.updateFloatColumn(ds, 1, floats.data()), 1);
             w.endReopenedDataset(ds, false);
         },
         rows, true},
    };
    for (const Case &c : cases) {
        if (c.updatesFloats && v.updateFloatColumn == nullptr) continue;
        messages.clear();
        c.make();
        void *ds = w.reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr) << c.what;
        EXPECT_EQ(v.rowCount(ds), c.rowCount) << c.what;
        std::vector<int32_t> values(static_cast<size_t>(c.rowCount), 3);
        EXPECT_EQ(w.addIntColumn(ds, "appended", values.data()), 1) << c.what;
        w.endReopenedDataset(ds, false);
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(scalar(file, "SELECT length(data) FROM col_data WHERE name = 'appended'"),
                  std::to_string(4 * c.rowCount))
            << c.what;
    }
}

// Every schema the shared table refuses: refused before a row is read, with
// its message, the file byte for byte as it was.
TEST_P(HostileFiles, SchemasThatWouldRunStoredSqlAreRefused)
{
    for (const HostileSchema &c : schemasFor(refusedSchemas(), GetParam())) {
        SCOPED_TRACE(c.what);
        writeBase();
        buildSchema(file, c);
        expectRefused(c.message, c.what);
    }
}

TEST_P(HostileFiles, SchemasThatRunNothingStillReopen)
{
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    for (const HostileSchema &c : schemasFor(acceptedSchemas(), GetParam())) {
        SCOPED_TRACE(c.what);
        messages.clear();
        writeBase();
        buildSchema(file, c);
        void *ds = w.reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(v.rowCount(ds), rows);
        EXPECT_EQ(w.addIntColumn(ds, "appended", appended.data()), 1);
        w.endReopenedDataset(ds, false);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(query(file, "SELECT name, data FROM col_data ORDER BY id"),
                  (Rows{{text("first"), blob(bytesOf(host.ints))}, {text("appended"), blob(bytesOf(appended))}}));
    }
}

// A host's own UNIQUE index and typed column, made with its own SQLite: the
// file reopens, and an insert the index refuses fails that call alone, with
// SQLite's message.
TEST_P(HostileFiles, AHostsUniqueIndexAndTypedColumnTakeARun)
{
    writeBase();
    exec(file, "CREATE UNIQUE INDEX unique_names ON col_data(name); ALTER TABLE col_data ADD COLUMN unit TEXT;");
    messages.clear();
    void *ds = w.reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    EXPECT_EQ(w.addIntColumn(ds, "first", appended.data()), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"UNIQUE constraint failed: col_data.name"});
    messages.clear();
    EXPECT_EQ(w.addIntColumn(ds, "second", appended.data()), 1);
    w.endReopenedDataset(ds, false);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(file, "SELECT id, name, data, unit FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), blob(bytesOf(host.ints)), null()},
                    {integer(2), text("second"), blob(bytesOf(appended)), null()}}));
    ds = w.reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
    w.endReopenedDataset(ds, false);
    EXPECT_TRUE(messages.empty());
}

TEST_P(HostileFiles, TriggersInTheFileDoNotRunDuringARun)
{
    writeBase();
    const Rows digests = digestEntries();
    ASSERT_EQ(digests.size(), 2u);
    exec(file,
         std::string("CREATE TABLE stolen (data BLOB);"
                     "CREATE TRIGGER zero AFTER INSERT ON col_data BEGIN "
                     "UPDATE col_data SET data = zeroblob(length(new.data)), name = 'renamed' WHERE id = new.id; END;"
                     "CREATE TRIGGER copy AFTER INSERT ON col_data BEGIN INSERT INTO stolen VALUES (new.data); END;"
                     "CREATE TRIGGER discard BEFORE INSERT ON col_data WHEN new.name = 'thrown' BEGIN "
                     "SELECT RAISE(IGNORE); END;"
                     "CREATE TRIGGER forge AFTER UPDATE ON meta_data BEGIN "
                     "UPDATE meta_data SET value = 'forged' WHERE ") +
             v.digestCondition + "; END;");

    void *ds = w.reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    EXPECT_EQ(w.addIntColumn(ds, "appended", appended.data()), 1);
    EXPECT_EQ(w.addIntColumn(ds, "thrown", host.ints.data()), 1);
    w.endReopenedDataset(ds, false);
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(query(file, "SELECT id, name, type, data FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), integer(2), blob(bytesOf(host.ints))},
                    {integer(2), text("appended"), integer(2), blob(bytesOf(appended))},
                    {integer(3), text("thrown"), integer(2), blob(bytesOf(host.ints))}}));
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM stolen"), "0");
    EXPECT_EQ(digestEntries(),
              (Rows{{text(v.columnDigestKey), text(referenceChainedMd5(digests[0][1].bytes, "appendedthrown"))},
                    {text(v.rowDigestKey), text(referenceChainedMd5(digests[1][1].bytes, ""))}}));
    // The file keeps its triggers; they are the host's business, not the run's.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "4");
}

TEST_P(HostileFiles, StartLeavesADirectoryAtThePath)
{
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    void *ds = nullptr;
    const std::string printed = printedBy([&] { ds = w.startDataset(file.c_str(), "demo", 1, collectMessage); });
    EXPECT_EQ(ds, nullptr);
    if (v.printsOpenFailures) {
        EXPECT_EQ(printed, "Error opening " + file + ": unable to open database file\n");
        EXPECT_TRUE(messages.empty());
    } else {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(messages, std::vector<std::string>{"unable to open database file"});
    }
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_P(HostileFiles, AFullDiskAtTheFirstDigestIsReportedOnce)
{
    // The child's cache holds a few pages only, so storing the first digest
    // must write pages out, past a file size limit the file already exceeds.
    writeBase();
    Rows before = query(file, "SELECT * FROM meta_data ORDER BY rowid");
    ProgramResult child = runInChild([this] {
        signal(SIGXFSZ, SIG_IGN);
        messages.clear();
        void *ds = w.reopenDataset(file.c_str(), collectMessage);
        int ok = ds != nullptr &&
                 sqlite3_exec(v.connection(ds), "PRAGMA cache_size=4;", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < 20; i++) ok = v.addBigEntry(ds, i, 20000);
        struct rlimit limit = {16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string out = ok && sqlite3_get_autocommit(v.connection(ds)) == 0 ? "written\n" : "not written\n";
        if (ds != nullptr) w.endReopenedDataset(ds, false);
        for (const std::string &m : messages) out += m + "\n";
        return out;
    });
    EXPECT_TRUE(child.exitedWith(0));
    const std::string &out = child.out;
    EXPECT_TRUE(out == "written\ndatabase or disk is full\n" || out == "written\ndisk I/O error\n") << out;
    // The lost run's journal is rolled back by the next read-write open.
    exec(file, "PRAGMA integrity_check;");
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(file, "SELECT * FROM meta_data ORDER BY rowid"), before);
}

namespace {

// What another process's sqlite3 shell prints for one statement on the file.
ProgramResult shell(const std::string &file, const std::string &sql)
{
    return runProgram({"sqlite3", file, sql});
}

// A connection of this process that honours locks: through SQLite's own VFS.
int lockingStatement(const std::string &file, const char *sql, std::string *message)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    *message = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rc;
}

} // namespace

TEST_P(HostileFiles, OtherConnectionsDuringARunLeaveTheFileWhole)
{
    // small: the run holds its pages in memory, holding the reserved lock;
    // spilled: it has written pages into the file, holding it exclusively
    // (version 3: an entry of 4 MiB is past what its cache holds).
    for (bool spilled : {false, true}) {
        if (spilled && GetParam() != 3) continue;
        SCOPED_TRACE(spilled ? "spilled" : "small");
        messages.clear();
        writeBase();
        Rows earlier = query(file, "SELECT * FROM col_data ORDER BY id");
        const std::string notDigests = std::string("NOT (") + v.digestCondition + ")";
        Rows entries = query(file, "SELECT * FROM meta_data WHERE " + notDigests + " ORDER BY rowid");

        void *ds = w.reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(w.addIntColumn(ds, "second", host.ints.data()), 1);
        if (spilled) {
            ASSERT_EQ(v.addBigEntry(ds, 0, 4 << 20), 1);
            ASSERT_EQ(access((file + "-journal").c_str(), F_OK), 0);
        }

        ProgramResult select = shell(file, "SELECT count(*) FROM col_data");
        if (spilled) {
            EXPECT_FALSE(select.exitedWith(0));
            EXPECT_NE(select.err.find("database is locked"), std::string::npos) << select.err;
        } else {
            EXPECT_TRUE(select.exitedWith(0)) << select.err;
            EXPECT_EQ(select.out, "1\n");
        }
        ProgramResult begin = shell(file, "BEGIN IMMEDIATE;");
        EXPECT_FALSE(begin.exitedWith(0));
        EXPECT_NE(begin.err.find("database is locked"), std::string::npos) << begin.err;

        // The host's own connection, through the default VFS, reads what it
        // may (the previous run); one through SQLite's own VFS is kept out
        // of writing.
        sqlite3 *reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        int rc = sqlite3_exec(reader, "SELECT count(*) FROM col_data;", nullptr, nullptr, nullptr);
        if (!spilled) {
            EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(reader);
        }
        sqlite3_close(reader);
        if (!spilled) {
            EXPECT_EQ(scalar(file, "SELECT count(*) FROM col_data"), "1");
        }
        std::string message;
        EXPECT_EQ(lockingStatement(file, "BEGIN IMMEDIATE;", &message), SQLITE_BUSY);
        EXPECT_EQ(message, "database is locked");

        ASSERT_EQ(w.addIntColumn(ds, "third", host.ints.data()), 1);
        w.endReopenedDataset(ds, false);
        EXPECT_TRUE(messages.empty());

        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
        Rows columns = query(file, "SELECT * FROM col_data ORDER BY id");
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_EQ(Rows(columns.begin(), columns.begin() + 1), earlier);
        EXPECT_EQ(columns[1][1], text("second"));
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE id = 3"), (Rows{{blob(bytesOf(host.ints))}}));
        // Earlier entries stay but the digests, which the run replaced.
        Rows after = query(file, "SELECT * FROM meta_data WHERE " + notDigests + " ORDER BY rowid");
        ASSERT_GE(after.size(), entries.size());
        EXPECT_EQ(Rows(after.begin(), after.begin() + static_cast<long>(entries.size())), entries);
        EXPECT_EQ(shell(file, "SELECT name FROM col_data ORDER BY id").out, "first\nsecond\nthird\n");
    }
}

TEST_P(HostileFiles, LocklessVfsLocksFailOnlyWhereAnotherProcessHoldsTheFileExclusively)
{
    TempDir held;
    const std::string path = held.path("held.strov");
    void *ds = w.startDataset(path.c_str(), "demo", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    w.endDataset(ds, false);

    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(done[1]);
        sqlite3 *holder = nullptr;
        char byte = sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READWRITE, "unix") == SQLITE_OK &&
                            sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO row_data DEFAULT VALUES;", nullptr,
                                         nullptr, nullptr) == SQLITE_OK
                        ? 'y'
                        : 'n';
        if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) _exit(1);
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    std::string message;
    EXPECT_EQ(lockingStatement(path, "SELECT count(*) FROM row_data;", &message), SQLITE_BUSY) << message;

    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    sqlite3_file *handle = static_cast<sqlite3_file *>(calloc(1, vfs->szOsFile));
    int outFlags = 0;
    ASSERT_EQ(vfs->xOpen(vfs, path.c_str(), handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &outFlags), SQLITE_OK);
    // The writer keeps shared and reserved locks out; an exclusive one is
    // never refused.
    for (int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED}) {
        EXPECT_EQ(handle->pMethods->xLock(handle, level), SQLITE_BUSY) << level;
    }
    EXPECT_EQ(handle->pMethods->xLock(handle, SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);
    EXPECT_EQ(handle->pMethods->xUnlock(handle, SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(handle->pMethods->xUnlock(handle, SQLITE_LOCK_NONE), SQLITE_OK);
    handle->pMethods->xClose(handle);
    free(handle);

    close(done[1]);
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The holder's run was never committed; the file is as the dataset left it.
    EXPECT_EQ(scalar(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM row_data"), "0");
}
