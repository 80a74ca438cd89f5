// Files that lie about their row count or carry SQL of their own, and other
// connections touching a file while a run is open on it.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "tests/strov2/fixture.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/hostile_files.h"
#include "tests/support/program.h"

using namespace strov2test;

namespace {

// ints and labelTexts hold exactly this many entries, and the bool and Str4 tests pack the same
// rows into one and two bytes, so a change here means resizing those arrays too.
const int32_t rows = 8;

class HostileFiles : public Strov2 {
protected:
    // labels borrows the c_str() pointers of labelTexts, so labelTexts must not be changed once
    // this has run.
    HostileFiles()
    {
        for (const std::string &l : labelTexts) labels.push_back(l.c_str());
    }

    // An ended dataset of the host's rows with one column written by write.
    void writeBase(const std::function<int32_t(Dataset *)> &write)
    {
        // The ASSERT macros return from this helper only, so a test goes on after a failure here.
        // The looping tests call it again on the same path and count on startDataset to begin
        // afresh over a damaged file.
        messages.clear();
        Dataset *ds = startDataset(file.c_str(), "base", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(write(ds), 1);
        ASSERT_EQ(addRowLabels(ds, "id", labels.data()), 1);
        // Ending with 1 leaves both digest entries in the file, which
        // TriggersInTheFileDoNotRunDuringARun counts on.
        endDataset(ds, 1, 0);
        ASSERT_TRUE(messages.empty());
    }
    void writeBase()
    {
        writeBase([this](Dataset *ds) { return addIntColumn(ds, "first", ints.data(), 0, nullptr); });
    }

    // A reopen that must be refused with message and leave the file as it
    // was. Were it given a handle, the host would append a column from its
    // own arrays, which a sanitizer build would catch reading past them.
    void expectRefused(const std::string &message, const std::string &what)
    {
        messages.clear();
        // Taken after the caller's damage and before the reopen, so any byte the refused open
        // itself writes shows up in the comparison below.
        std::string bytes = fileBytes(file);
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        EXPECT_EQ(ds, nullptr) << what;
        if (ds != nullptr) {
            addIntColumn(ds, "appended", ints.data(), 0, nullptr);
            endDataset(ds, 0, 0);
        }
        // Comparing the whole list also catches a second message for the same refusal.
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
        EXPECT_EQ(addIntColumn(ds, "appended", guarded.as<int32_t>(), 0, nullptr), 1) << what;
        endDataset(ds, 0, 0);
        EXPECT_TRUE(messages.empty()) << what;
        EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name = 'appended'"), (Rows{{blob(bytesOf(values))}}))
            << what;
    }

    // What the host holds: exactly rows values and labels.
    std::vector<int32_t> ints{11, -2, 33, 44, 0x7fffffff, 6, 7, 8};
    std::vector<std::string> labelTexts{"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<const char *> labels;
};

} // namespace

TEST_F(HostileFiles, DamagedRowDataIsRefusedWhereItsCountOutrunsAColumn)
{
    for (const HostileRows &c : hostileRows()) {
        writeBase();
        exec(file, c.damage);
        if (c.message != nullptr) {
            expectRefused(c.message, c.what);
            continue;
        }
        // Fewer labels than the column holds: the reopen takes the labels'.
        expectReopens(5, c.what);
    }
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
        {"bool", [&](Dataset *ds) { return addBoolColumn(ds, "c", bits.data(), 0, nullptr); }, "1 byte"},
        {"int", [&](Dataset *ds) { return addIntColumn(ds, "c", ints.data(), 0, nullptr); }, "32 bytes"},
        {"float", [&](Dataset *ds) { return addFloatColumn(ds, "c", floats.data(), 0, nullptr); }, "32 bytes"},
        {"double", [&](Dataset *ds) { return addDoubleColumn(ds, "c", doubles.data(), 0, nullptr); }, "64 bytes"},
        {"string", [&](Dataset *ds) { return addStrColumn(ds, "c", ints.data(), strings, 2, 0, nullptr); }, "32 bytes"},
        {"Str4", [&](Dataset *ds) { return addStr4Column(ds, "c", codes.data(), strings, 2, 0, nullptr); }, "2 bytes"},
    };
    for (const Case &c : cases) {
        // Seventeen labels for eight rows. A double column may hold 16 rows
        // too, of a float each (updateFloatColumn may have replaced its
        // data), but not 17.
        writeBase(c.write);
        exec(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
                   "INSERT INTO row_data (label) SELECT 'x' || i FROM n;");
        expectRefused(std::string("row_data holds 17 rows but column \"c\" holds ") + c.holds + ", too few for 17",
                      c.kind);
    }
}

TEST_F(HostileFiles, FilesThatAgreeWithThemselvesStillReopen)
{
    std::vector<float> floats(rows, 0.5f);
    struct Case {
        const char *what;
        std::function<void()> make;
        int32_t rowCount;
    } cases[] = {
        // Without labels a reopen has 0 rows, whatever the columns hold.
        {"labels never written",
         [&] {
             Dataset *ds = startDataset(file.c_str(), "base", rows, collectMessage);
             ASSERT_EQ(addIntColumn(ds, "first", ints.data(), 0, nullptr), 1);
             endDataset(ds, 1, 0);
         },
         0},
        {"a double column given floats by updateFloatColumn",
         [&] {
             std::vector<double> doubles(rows, 4.0);
             writeBase([&](Dataset *ds) { return addDoubleColumn(ds, "d", doubles.data(), 0, nullptr); });
             Dataset *ds = reopenDataset(file.c_str(), collectMessage);
             ASSERT_NE(ds, nullptr);
             ASSERT_EQ(updateFloatColumn(ds, 1, floats.data()), 1);
             endDataset(ds, 0, 0);
         },
         rows},
    };
    for (const Case &c : cases) {
        messages.clear();
        c.make();
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr) << c.what;
        EXPECT_EQ(ds->rowCount, c.rowCount) << c.what;
        std::vector<int32_t> values(static_cast<size_t>(c.rowCount), 3);
        EXPECT_EQ(addIntColumn(ds, "appended", values.data(), 0, nullptr), 1) << c.what;
        endDataset(ds, 0, 0);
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
    for (const HostileSchema &c : schemasFor(refusedSchemas(), 2)) {
        SCOPED_TRACE(c.what);
        // The base is written first because buildSchema works on an existing file, and every
        // schema needs an undamaged one.
        writeBase();
        buildSchema(file, c);
        expectRefused(c.message, c.what);
    }
}

TEST_F(HostileFiles, SchemasThatRunNothingStillReopen)
{
    // The values differ from ints, so the final query can tell the appended column from the first
    // one.
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    for (const HostileSchema &c : schemasFor(acceptedSchemas(), 2)) {
        SCOPED_TRACE(c.what);
        messages.clear();
        writeBase();
        buildSchema(file, c);
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->rowCount, rows);
        EXPECT_EQ(addIntColumn(ds, "appended", appended.data(), 0, nullptr), 1);
        endDataset(ds, 0, 0);
        EXPECT_TRUE(messages.empty());
        // Compares the raw bytes of both columns: the old data must survive the altered schema and
        // the new data must arrive as passed.
        EXPECT_EQ(query(file, "SELECT name, data FROM col_data ORDER BY id"),
                  (Rows{{text("first"), blob(bytesOf(ints))}, {text("appended"), blob(bytesOf(appended))}}));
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
    EXPECT_EQ(addIntColumn(ds, "first", appended.data(), 0, nullptr), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"UNIQUE constraint failed: col_data.name"});
    messages.clear();
    EXPECT_EQ(addIntColumn(ds, "second", appended.data(), 0, nullptr), 1);
    endDataset(ds, 0, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(query(file, "SELECT id, name, data, unit FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), blob(bytesOf(ints)), null()},
                    {integer(2), text("second"), blob(bytesOf(appended)), null()}}));
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr) << (messages.empty() ? "" : messages[0]);
    endDataset(ds, 0, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(HostileFiles, TriggersInTheFileDoNotRunDuringARun)
{
    writeBase();
    Rows digests = digestEntries(file);
    ASSERT_EQ(digests.size(), 2u);
    // Created after the digests were read, so those are the genuine ones. If the triggers ran,
    // zero would blank and rename the appended column and forge would overwrite both digests, and
    // the two queries at the end would each show it.
    exec(file, "CREATE TRIGGER zero AFTER INSERT ON col_data BEGIN "
               "UPDATE col_data SET data = zeroblob(length(new.data)), name = 'renamed' WHERE id = new.id; END;"
               "CREATE TRIGGER forge AFTER UPDATE ON meta_data BEGIN "
               "UPDATE meta_data SET value = 'forged' WHERE name IN ('ColNameMD5', 'RowLabelMD5'); END;");

    Dataset *ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> appended = {1, 2, 3, 4, 5, 6, 7, -8};
    EXPECT_EQ(addIntColumn(ds, "appended", appended.data(), 0, nullptr), 1);
    endDataset(ds, 0, 0);
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(query(file, "SELECT id, name, type, data FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("first"), integer(2), blob(bytesOf(ints))},
                    {integer(2), text("appended"), integer(2), blob(bytesOf(appended))}}));
    // digests[0] is the column-name entry and digests[1] the row-label entry, in rowid order. Both
    // are chained on from their stored value, the label one over an empty text because this run
    // fed no labels.
    EXPECT_EQ(digestEntries(file),
              (Rows{{text("ColNameMD5"), text(referenceChainedMd5(digests[0][1].bytes, "appended"))},
                    {text("RowLabelMD5"), text(referenceChainedMd5(digests[1][1].bytes, ""))}}));
}

TEST_F(HostileFiles, StartLeavesADirectoryAtThePath)
{
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    // This failure is reported on stdout and not through collectMessage, hence the capture here
    // and the empty messages below.
    testing::internal::CaptureStdout();
    EXPECT_EQ(startDataset(file.c_str(), "demo", 1, collectMessage), nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening " + file + ": unable to open database file\n");
    EXPECT_TRUE(messages.empty());
    struct stat info;
    // The directory is empty, so a plain remove() of the path would succeed. It must still be
    // there after the failed start.
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(HostileFiles, AFullDiskAtTheFirstDigestIsReportedOnce)
{
    // The child's cache holds a few pages only, so storing the first digest
    // must write pages out, past a file size limit the file already exceeds.
    writeBase();
    Rows before = query(file, "SELECT * FROM meta_data ORDER BY rowid");
    // The signal setting and the size limit apply to a whole process, so they are confined to a
    // child that hands its findings back as text.
    ProgramResult child = runInChild([this] {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // SQLite can report.
        signal(SIGXFSZ, SIG_IGN);
        messages.clear();
        Dataset *ds = reopenDataset(file.c_str(), collectMessage);
        int ok = ds != nullptr && sqlite3_exec(ds->db, "PRAGMA cache_size=4;", nullptr, nullptr, nullptr) == SQLITE_OK;
        std::string big(20000, 'b');
        // Twenty values of 20000 bytes make 400000 bytes in one transaction, far more than four
        // cached pages hold.
        for (int i = 0; ok && i < 20; i++) ok = setMetaData(ds, 1, "big", big.c_str());
        // Set only after the entries are written, so that the failure falls in endDataset, where
        // the digests are stored.
        struct rlimit limit = {16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Autocommit 0 means the run's transaction is still open, so none of the big entries is
        // committed yet.
        std::string out = ok && sqlite3_get_autocommit(ds->db) == 0 ? "written\n" : "not written\n";
        if (ds != nullptr) endDataset(ds, 0, 0);
        for (const std::string &m : messages) out += m + "\n";
        return out;
    });
    EXPECT_TRUE(child.exitedWith(0));
    // Either text is accepted, since SQLite's error depends on how the write fails. Matching the
    // whole output proves that a single message came.
    EXPECT_TRUE(child.out == "written\ndatabase or disk is full\n" || child.out == "written\ndisk I/O error\n")
        << child.out;
    // The lost run's journal is rolled back by the next read-write open.
    exec(file, "PRAGMA integrity_check;");
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(file, "SELECT * FROM meta_data ORDER BY rowid"), before);
}

TEST_F(HostileFiles, AnotherProcessDuringARunLeavesTheFileWhole)
{
    writeBase();
    Rows earlier = query(file, "SELECT * FROM col_data ORDER BY id");
    Dataset *ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    // This write makes the run hold SQLite's write lock while the column is still uncommitted.
    // Both are needed for the checks that follow.
    ASSERT_EQ(addIntColumn(ds, "second", ints.data(), 0, nullptr), 1);

    ProgramResult select = runProgram({"sqlite3", file, "SELECT count(*) FROM col_data"});
    EXPECT_TRUE(select.exitedWith(0)) << select.err;
    EXPECT_EQ(select.out, "1\n");
    // BEGIN IMMEDIATE asks for the write lock at once, so it fails while the run holds it,
    // although the plain SELECT above got through.
    ProgramResult begin = runProgram({"sqlite3", file, "BEGIN IMMEDIATE;"});
    EXPECT_FALSE(begin.exitedWith(0));
    EXPECT_NE(begin.err.find("database is locked"), std::string::npos) << begin.err;
    // The host's own connection reads the previous run.
    EXPECT_EQ(scalar(file, "SELECT count(*) FROM col_data"), "1");

    endDataset(ds, 0, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    Rows columns = query(file, "SELECT * FROM col_data ORDER BY id");
    ASSERT_EQ(columns.size(), 2u);
    // The first row must be unchanged in every column of the table. In the new row, index 1 is the
    // name, after the id.
    EXPECT_EQ(Rows(columns.begin(), columns.begin() + 1), earlier);
    EXPECT_EQ(columns[1][1], text("second"));
}
