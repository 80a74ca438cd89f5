// Files that lie about their row count or carry SQL of their own, and other
// connections touching a file while a run is open on it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "strovread/strovread.h"
#include "tests/support/fixtures.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/hostile_files.h"
#include "tests/support/program.h"

using namespace strovtest;

namespace {

// Eight rows fill whole bytes in the packed kinds: one byte of bools or two bytes of Str4 codes.
// Such a blob gives only a range of row counts, 1 to 8 or 5 to 8, while the other kinds give
// exactly 8.
const int32_t rows = 8;

// What the host holds: exactly rows values and labels.
struct Host {
    std::vector<int32_t> ints{11, -2, 33, 44, 0x7fffffff, 6, 7, 8};
    std::vector<std::string> labelTexts{"a", "b", "c", "d", "e", "f", "g", "h"};
    // Points into labelTexts, so labelTexts must not change after construction. A copied Host
    // would still point at the strings of the one it was copied from.
    std::vector<const char *> labels;
    Host()
    {
        for (const std::string &l : labelTexts) labels.push_back(l.c_str());
    }
};

class HostileFiles : public ::testing::Test {
protected:
    // messages outlives a single test, so what an earlier test collected would break the exact
    // comparisons below.
    void SetUp() override { messages.clear(); }

    // An ended dataset of the host's rows with one column written by write.
    void writeBase(const std::function<int32_t(Dataset *)> &write)
    {
        // The column goes in before the labels, and both calls must return 1 with nothing
        // reported, so a later refusal comes from what a test does to the file. A failed ASSERT
        // returns from this helper only, not from the test that called it.
        messages.clear();
        Dataset *ds = startDataset(file.c_str(), "base", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(write(ds), 1);
        ASSERT_EQ(addRowLabels(ds, "id", host.labels.data(), nullptr), 1);
        endDataset(ds, 0);
        ASSERT_TRUE(messages.empty());
    }
    void writeBase()
    {
        writeBase([this](Dataset *ds) { return addIntColumn(ds, "first", host.ints.data(), 0); });
    }

    // A reopen that must be refused with message and leave the file as it
    // was. Were it given a handle, the host would append a column from its
    // own arrays, which a sanitizer build would catch reading past them.
    void expectRefused(const std::string &message, const std::string &what)
    {
        // Messages from building or damaging the file are dropped, so the comparison below sees
        // only what the reopen reported.
        messages.clear();
        // Taken after the damage and before the reopen, so even a refused open that changes one
        // byte shows up.
        std::string bytes = fileBytes(file);
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        EXPECT_EQ(ds, nullptr) << what;
        if (ds != nullptr) {
            addIntColumn(ds, "appended", host.ints.data(), 0);
            rollback(ds);
        }
        // Comparing the whole vector also fails when the right message comes twice or a second one
        // follows it.
        EXPECT_EQ(messages, std::vector<std::string>{message}) << what;
        EXPECT_EQ(fileBytes(file), bytes) << what;
    }

    // A reopen that takes rowCount rows: a column appended from an array of
    // exactly that many values that ends at an unreadable page is stored.
    void expectReopens(int32_t rowCount, const std::string &what)
    {
        messages.clear();
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr) << what << ": " << (messages.empty() ? "" : messages[0]);
        EXPECT_EQ(ds->rowCount, rowCount) << what;
        std::vector<int32_t> values(static_cast<size_t>(rowCount));
        for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<int32_t>(i) * 7 - 1;
        GuardedBytes guarded(values.data(), values.size() * 4);
        EXPECT_EQ(addIntColumn(ds, "appended", guarded.as<int32_t>(), 0), 1) << what;
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty()) << what;
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name = 'appended'"), (Rows{{blob(bytesOf(values))}}))
            << what;
    }

    Host host;
    TempDir dir;
    // Initialized from dir, so it must stay declared after it. The path only names the file;
    // startDataset creates it.
    std::string file = dir.path("set.strov");
};

} // namespace

TEST_F(HostileFiles, DamagedRowDataIsRefusedWhereItsCountOutrunsAColumn)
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

TEST_F(HostileFiles, FilesOfTheWritersWhoseLabelsAndColumnsDisagree)
{
    std::vector<unsigned char> codes(2, 0x1b);
    // Fewer labels than rows: the reopen takes the labels' count; the
    // column, longer than that needs, is read past by nothing.
    Dataset *ds = startDataset(file.c_str(), "base", rows, collectMessage);
    ASSERT_EQ(addIntColumn(ds, "first", host.ints.data(), 0), 1);
    ASSERT_EQ(addRowLabels(ds, "id", host.labels.data(), [](int32_t i) { return i == 4 ? 0 : 1; }), 0);
    endDataset(ds, 0);
    expectReopens(5, "labels stopped by the progress callback after five");
    // A Str4 column of format 3 holds its rows like any other.
    writeBase([&](Dataset *d) { return addStr4Column(d, "c", codes.data(), nullptr, 0, 3); });
    exec(file, "INSERT INTO row_data (label) VALUES ('ninth');");
    expectRefused("row_data holds 9 rows but column \"c\" holds 2 bytes, too few for 9",
                  "a format-3 Str4 column and one label more");
}

TEST_F(HostileFiles, EveryColumnKindShorterThanTheRowsIsRefused)
{
    std::vector<unsigned char> bits(1, 0x5a);
    std::vector<unsigned char> codes(2, 0x1b);
    std::vector<float> floats(rows, 1.5f);
    std::vector<double> doubles(rows, -2.25);
    const char *strings[] = {"p", "q"};
    struct Case {
        const char *kind;
        std::function<int32_t(Dataset *)> write;
        const char *holds;
    } cases[] = {
        {"bool", [&](Dataset *ds) { return addBoolColumn(ds, "c", bits.data(), 0); }, "1 byte"},
        {"int", [&](Dataset *ds) { return addIntColumn(ds, "c", host.ints.data(), 0); }, "32 bytes"},
        {"float", [&](Dataset *ds) { return addFloatColumn(ds, "c", floats.data(), 0); }, "32 bytes"},
        {"double", [&](Dataset *ds) { return addDoubleColumn(ds, "c", doubles.data(), 0); }, "64 bytes"},
        {"string", [&](Dataset *ds) { return addStrColumn(ds, "c", host.ints.data(), strings, 2, 0); }, "32 bytes"},
        {"Str4", [&](Dataset *ds) { return addStr4Column(ds, "c", codes.data(), strings, 2, 0); }, "2 bytes"},
    };
    for (const Case &c : cases) {
        // Nine labels for eight rows: every kind's blob is one byte or more
        // short of nine rows.
        writeBase(c.write);
        exec(file, "INSERT INTO row_data (label) VALUES ('ninth');");
        expectRefused(std::string("row_data holds 9 rows but column \"c\" holds ") + c.holds + ", too few for 9",
                      c.kind);
    }
}

TEST_F(HostileFiles, FilesThatAgreeWithThemselvesStillReopen)
{
    std::vector<unsigned char> bits(1, 0x5a);
    struct Case {
        const char *what;
        std::function<void()> make;
        int32_t rowCount;
    } cases[] = {
        // Without labels a reopen has 0 rows, whatever the columns hold.
        {"labels never written",
         [&] {
             Dataset *ds = startDataset(file.c_str(), "base", rows, collectMessage);
             ASSERT_EQ(addIntColumn(ds, "first", host.ints.data(), 0), 1);
             ASSERT_EQ(addBoolColumn(ds, "flags", bits.data(), 0), 1);
             endDataset(ds, 0);
         },
         0},
        {"neither labels nor columns",
         [&] {
             Dataset *ds = startDataset(file.c_str(), "base", rows, collectMessage);
             endDataset(ds, 0);
         },
         0},
        {"labels and columns", [&] { writeBase(); }, rows},
    };
    for (const Case &c : cases) {
        messages.clear();
        c.make();
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr) << c.what;
        EXPECT_EQ(ds->rowCount, c.rowCount) << c.what;
        std::vector<int32_t> values(static_cast<size_t>(c.rowCount), 3);
        EXPECT_EQ(addIntColumn(ds, "appended", values.data(), 0), 1) << c.what;
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(scalar(file, "SELECT length(data) FROM col_data WHERE name = 'appended'"),
                  std::to_string(4 * c.rowCount))
            << c.what;
    }
}

// Every schema the shared table refuses: refused before a row is read, with
// its message, the file byte for byte as it was.
TEST_F(HostileFiles, SchemasThatWouldRunStoredSqlAreRefused)
{
    for (const HostileSchema &c : schemasFor(refusedSchemas(), 3)) {
        SCOPED_TRACE(c.what);
        // A valid base comes first, so the schema that buildSchema then puts in place is the only
        // ground for refusal.
        writeBase();
        buildSchema(file, c);
        expectRefused(c.message, c.what);
    }
}

TEST_F(HostileFiles, SchemasThatRunNothingStillReopen)
{
    // Differs from the host's values, so the final query can tell the old column from the appended
    // one.
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    for (const HostileSchema &c : schemasFor(acceptedSchemas(), 3)) {
        SCOPED_TRACE(c.what);
        messages.clear();
        writeBase();
        buildSchema(file, c);
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->rowCount, rows);
        EXPECT_EQ(addIntColumn(ds, "appended", appended.data(), 0), 1);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        // Reads both columns back in id order: the append must land after the first column and
        // leave its bytes alone.
        EXPECT_EQ(query(file, "SELECT name, data FROM col_data ORDER BY id"),
                  (Rows{{text("first"), blob(bytesOf(host.ints))}, {text("appended"), blob(bytesOf(appended))}}));
    }
}

// A host's own UNIQUE index and typed column, made with its own SQLite: the
// file reopens, and an insert the index refuses fails that call alone, with
// SQLite's message.
TEST_F(HostileFiles, AHostsUniqueIndexAndTypedColumnTakeARun)
{
    writeBase();
    exec(file, "CREATE UNIQUE INDEX unique_names ON col_data(name); ALTER TABLE col_data ADD COLUMN unit TEXT;");
    messages.clear();
    Dataset *ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    EXPECT_EQ(addIntColumn(ds, "first", appended.data(), 0), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"UNIQUE constraint failed: col_data.name"});
    messages.clear();
    EXPECT_EQ(addIntColumn(ds, "second", appended.data(), 0), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(file, "SELECT id, name, data, unit FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), blob(bytesOf(host.ints)), null()},
                    {integer(2), text("second"), blob(bytesOf(appended)), null()}}));
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(HostileFiles, TriggersInTheFileDoNotRunDuringARun)
{
    writeBase();
    // Both digests are read before the run, because the run replaces them and the chained digests
    // expected below start from these values.
    const std::string columnDigest =
        scalar(file, "SELECT value FROM meta_data WHERE table_name = 'col_data' AND name = 'field_MD5'");
    const std::string rowDigest =
        scalar(file, "SELECT value FROM meta_data WHERE table_name = 'row_data' AND name = 'field_MD5'");
    // Each trigger would leave its own trace: zero blanks and renames a new column, copy fills
    // stolen, discard drops the column called thrown, and forge overwrites the digests. They are
    // created after the base is written, so only the reopened run could fire them.
    exec(file,
         "CREATE TABLE stolen (data BLOB);"
         "CREATE TRIGGER zero AFTER INSERT ON col_data BEGIN "
         "UPDATE col_data SET data = zeroblob(length(new.data)), name = 'renamed' WHERE id = new.id; END;"
         "CREATE TRIGGER copy AFTER INSERT ON col_data BEGIN INSERT INTO stolen VALUES (new.data); END;"
         "CREATE TRIGGER discard BEFORE INSERT ON col_data WHEN new.name = 'thrown' BEGIN SELECT RAISE(IGNORE); END;"
         "CREATE TRIGGER forge AFTER UPDATE ON meta_data BEGIN "
         "UPDATE meta_data SET value = 'forged' WHERE name = 'field_MD5'; END;");

    Dataset *ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    EXPECT_EQ(addIntColumn(ds, "appended", appended.data(), 0), 1);
    // The name matches the WHEN clause of discard. RAISE(IGNORE) skips a row without an error, so
    // the result of 1 proves little and the query below must find the row.
    EXPECT_EQ(addIntColumn(ds, "thrown", host.ints.data(), 0), 1);
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(query(file, "SELECT id, name, type, data FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), integer(2), blob(bytesOf(host.ints))},
                    {integer(2), text("appended"), integer(2), blob(bytesOf(appended))},
                    {integer(3), text("thrown"), integer(2), blob(bytesOf(host.ints))}}));
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM stolen"), "0");
    // The column digest continues from the old one over the two appended names in order. No labels
    // were added, so the row digest is chained with empty text.
    EXPECT_EQ(query(file, "SELECT table_name, value FROM meta_data WHERE name = 'field_MD5' ORDER BY rowid"),
              (Rows{{text("col_data"), text(referenceChainedMd5(columnDigest, "appendedthrown"))},
                    {text("row_data"), text(referenceChainedMd5(rowDigest, ""))}}));
    // The file keeps its triggers; they are the host's business, not the run's.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "4");
}

TEST_F(HostileFiles, StartLeavesADirectoryAtThePath)
{
    // A directory cannot be opened as a database. The start must fail with SQLite's own message
    // and must not clear the path the way it replaces an old file.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    EXPECT_EQ(startDataset(file.c_str(), "demo", 1, collectMessage), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"unable to open database file"});
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(HostileFiles, AFullDiskAtTheFirstDigestIsReportedOnce)
{
    // The child's cache holds a few pages only, so storing the first digest
    // must write pages out, past a file size limit the file already exceeds.
    writeBase();
    Rows before = query(file, "SELECT * FROM meta_data ORDER BY rowid");
    // The signal setting and the size limit apply to a whole process, and a lowered hard limit
    // cannot be raised again without privilege. A child keeps both away from the other tests.
    ProgramResult child = runInChild([this] {
        // By default SIGXFSZ kills a process that writes past its size limit. Ignored, it lets the
        // write fail with an error that SQLite can report.
        signal(SIGXFSZ, SIG_IGN);
        messages.clear();
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        int ok = ds != nullptr && sqlite3_exec(ds->db, "PRAGMA cache_size=4;", nullptr, nullptr, nullptr) == SQLITE_OK;
        // Twenty values of 20000 bytes make 400000 bytes, far more than four cached pages, so most
        // of it goes out to the file while writing is still allowed.
        for (int i = 0; ok && i < 20; i++) {
            void *aux = malloc(20000);
            memset(aux, 'a' + i, 20000);
            ok = setMetaData(ds, "STROV", "big", "v", aux, 20000, 0);
        }
        // Set only after the large values are written. Any earlier and those calls would fail
        // instead of the digest stored at the end.
        struct rlimit limit = {16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Autocommit 0 means the transaction is still open, so the failure belongs to endDataset.
        // This must be read before endDataset closes the run.
        std::string out = ok && sqlite3_get_autocommit(ds->db) == 0 ? "written\n" : "not written\n";
        if (ds != nullptr) endDataset(ds, 0);
        for (const std::string &m : messages) out += m + "\n";
        return out;
    });
    EXPECT_TRUE(child.exitedWith(0));
    const std::string &out = child.out;
    // SQLite may report the failed write in either way, but exactly one message must follow
    // "written".
    EXPECT_TRUE(out == "written\ndatabase or disk is full\n" || out == "written\ndisk I/O error\n") << out;
    // The lost run's journal is rolled back by the next read-write open.
    exec(file, "PRAGMA integrity_check;");
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    // The whole run is lost, including the twenty values stored without error, and the entries
    // from before it are intact.
    EXPECT_EQ(query(file, "SELECT * FROM meta_data ORDER BY rowid"), before);
}

namespace {

// What another process's sqlite3 shell prints for one statement on the file.
ProgramResult shell(const std::string &file, const std::string &sql)
{
    // Needs the sqlite3 command on the machine. A separate process meets the run's locks as any
    // outside program would.
    return runProgram({"sqlite3", file, sql});
}

// A connection of this process that honours locks: through SQLite's own VFS.
int lockingStatement(const std::string &file, const char *sql, std::string *message)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    *message = sqlite3_errmsg(db);
    // The error text belongs to the connection, so it is copied out before the close. Closing also
    // ends any transaction the statement began, and is needed even after a failed open.
    sqlite3_close(db);
    return rc;
}

} // namespace

TEST_F(HostileFiles, OtherConnectionsDuringARunLeaveTheFileWhole)
{
    // small: the run holds its pages in memory, holding the reserved lock;
    // spilled: it has written pages into the file, holding it exclusively.
    for (bool spilled : {false, true}) {
        SCOPED_TRACE(spilled ? "spilled" : "small");
        messages.clear();
        writeBase();
        // Both tables are read before the run begins, to be compared with the file once it has
        // ended.
        Rows earlier = query(file, "SELECT * FROM col_data ORDER BY id");
        Rows entries = query(file, "SELECT * FROM meta_data ORDER BY rowid");

        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(addIntColumn(ds, "second", host.ints.data(), 0), 1);
        if (spilled) {
            // 4 << 20 is 4194304 bytes, enough to push pages out of memory and into the file
            // before the run ends.
            void *aux = malloc(4 << 20);
            memset(aux, 'x', 4 << 20);
            ASSERT_EQ(setMetaData(ds, "STROV", "big", "v", aux, 4 << 20, 0), 1);
            ASSERT_EQ(access((file + "-journal").c_str(), F_OK), 0);
        }

        // A reserved lock still admits readers, who see only committed data: the answer is 1
        // although "second" has already been added. An exclusive lock turns the reader away.
        ProgramResult select = shell(file, "SELECT count(*) FROM col_data");
        if (spilled) {
            EXPECT_FALSE(select.exitedWith(0));
            EXPECT_NE(select.err.find("database is locked"), std::string::npos) << select.err;
        } else {
            EXPECT_TRUE(select.exitedWith(0)) << select.err;
            EXPECT_EQ(select.out, "1\n");
        }
        // BEGIN IMMEDIATE asks for the reserved lock at once, so it is refused in both cases, even
        // where the SELECT was let in.
        ProgramResult begin = shell(file, "BEGIN IMMEDIATE;");
        EXPECT_FALSE(begin.exitedWith(0));
        EXPECT_NE(begin.err.find("database is locked"), std::string::npos) << begin.err;

        // The host's own connection, through the default VFS, reads what it
        // may; one through SQLite's own VFS is kept out of writing.
        sqlite3 *reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        int rc = sqlite3_exec(reader, "SELECT count(*) FROM col_data;", nullptr, nullptr, nullptr);
        // The result is checked only for the small run; for the spilled one either outcome is
        // accepted.
        if (!spilled) {
            EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(reader);
        }
        sqlite3_close(reader);
        std::string message;
        // Asked after reader has been closed, so it also shows that closing another connection in
        // this process did not give up the run's hold on the file.
        EXPECT_EQ(lockingStatement(file, "BEGIN IMMEDIATE;", &message), SQLITE_BUSY);
        EXPECT_EQ(message, "database is locked");

        // The run must still be able to write after all these attempts, and its commit must take
        // in both columns.
        ASSERT_EQ(addIntColumn(ds, "third", host.ints.data(), 0), 1);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());

        EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
        Rows columns = query(file, "SELECT * FROM col_data ORDER BY id");
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_EQ(Rows(columns.begin(), columns.begin() + 1), earlier);
        // Cells follow the table's column order: index 1 is the name and index 5 the data.
        EXPECT_EQ(columns[1][1], text("second"));
        EXPECT_EQ(columns[2][5], blob(bytesOf(host.ints)));
        Rows after = query(file, "SELECT * FROM meta_data ORDER BY rowid");
        // The run may add entries, as the spilled case does with "big", but must not lose any.
        // This also keeps the index into after within range in the loop below.
        ASSERT_GE(after.size(), entries.size());
        // Earlier entries stay but the digests, which the run replaced.
        for (size_t i = 0; i < entries.size(); i++) {
            if (!(entries[i][1] == text("field_MD5"))) {
                EXPECT_EQ(after[i], entries[i]) << i;
            }
        }
        // Another process can read again once the run has ended, and now sees all three columns.
        EXPECT_EQ(shell(file, "SELECT name FROM col_data ORDER BY id").out, "first\nsecond\nthird\n");
    }
}

TEST(LocklessVfsLocks, FailOnlyWhereAnotherProcessHoldsTheFileExclusively)
{
    TempDir dir;
    std::string file = dir.path("held.strov");
    Dataset *ds = startDataset(file.c_str(), "demo", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 0);

    // ready carries the child's one-byte answer to the parent; done keeps the child waiting until
    // the parent closes its end.
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The holder has to be another process, since POSIX file locks do not conflict within one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // Were the child to keep its own copy of this write end, its read on done would never see
        // the end of the pipe and the parent would wait for it forever.
        close(done[1]);
        sqlite3 *holder = nullptr;
        char byte = sqlite3_open_v2(file.c_str(), &holder, SQLITE_OPEN_READWRITE, "unix") == SQLITE_OK &&
                            sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO row_data (label) VALUES ('x');", nullptr,
                                         nullptr, nullptr) == SQLITE_OK
                        ? 'y'
                        : 'n';
        // The read blocks, with the exclusive lock held, until the parent closes done[1]; it then
        // returns 0. _exit skips destructors and the test framework, so the child neither deletes
        // the shared directory nor commits its insert.
        if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) _exit(1);
        _exit(0);
    }
    // With the parent's copy closed, a child that dies early makes the read below return 0 instead
    // of hanging.
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    std::string message;
    EXPECT_EQ(lockingStatement(file, "SELECT count(*) FROM row_data;", &message), SQLITE_BUSY) << message;

    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    // The VFS states how much memory its file handle needs; the caller provides it zeroed and owns
    // it.
    sqlite3_file *handle = static_cast<sqlite3_file *>(calloc(1, vfs->szOsFile));
    int outFlags = 0;
    // Opened directly through the VFS, without a connection, so each lock call's own result can be
    // seen. pMethods is used only after this has succeeded.
    ASSERT_EQ(vfs->xOpen(vfs, file.c_str(), handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &outFlags), SQLITE_OK);
    // The writer keeps shared and reserved locks out; an exclusive one is
    // never refused.
    for (int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED}) {
        EXPECT_EQ(handle->pMethods->xLock(handle, level), SQLITE_BUSY) << level;
    }
    EXPECT_EQ(handle->pMethods->xLock(handle, SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);
    // Locks are given back in steps, first down to shared and then to none, and both steps must
    // succeed while the other process still holds the file.
    EXPECT_EQ(handle->pMethods->xUnlock(handle, SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(handle->pMethods->xUnlock(handle, SQLITE_LOCK_NONE), SQLITE_OK);
    // xClose releases what the VFS opened but not the memory, so free comes after it.
    handle->pMethods->xClose(handle);
    free(handle);

    // Lets the child finish, so it must come after the lock checks and before waitpid, which would
    // otherwise wait forever.
    close(done[1]);
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The holder's run was never committed; the file is as the dataset left it.
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    // The dataset was started with no rows, so 0 shows that the child's insert of 'x' left nothing
    // behind.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), "0");
}
