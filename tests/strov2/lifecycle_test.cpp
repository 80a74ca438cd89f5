/*
 * Drives dataset files through their whole life: a run begins with startDataset or reopenDataset,
 * adds or updates content through the returned handle and finishes with endDataset. Most tests
 * then read the finished file back through separate queries, so what is checked is the stored
 * result and not the handle's state. Failures are told apart by channel: messages holds what the
 * callback received, while captured stdout holds what was printed. The first flag of endDataset
 * decides whether digest entries are appended or only updated in place, and the second asks for
 * compaction. Several tests reopen a file more than once, because each run's digests are seeded
 * from the ones stored before it.
 */
#include <stdio.h>
#include <sys/stat.h>

#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

using Lifecycle = Strov2;

} // namespace

TEST_F(Lifecycle, NewFileHasTheExactSchemaSequenceAndCacheSize)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 3, collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> values = {1, 2, 3};
    const char *labels[] = {"r1", "r2", "r3"};
    // The column calls take no length: the row count given at the start says how many values are
    // read, so the array must hold at least three.
    ASSERT_EQ(addIntColumn(ds, "a", values.data(), 0, nullptr), 1);
    ASSERT_EQ(addIntColumn(ds, "b", values.data(), 0, nullptr), 1);
    ASSERT_EQ(addRowLabels(ds, "id", labels), 1);
    endDataset(ds, 1, 0);
    EXPECT_TRUE(messages.empty());

    // Ordering by rowid shows the tables in the order they were created. SQLite adds
    // sqlite_sequence by itself with the first AUTOINCREMENT table, which is why it follows
    // col_data directly. The SQL is compared as stored text, so even a changed space in a CREATE
    // statement fails here.
    EXPECT_EQ(
        query(file, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid"),
        (Rows{{text("table"), text("col_data"),
               text("CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, "
                    "format INT, string_values BLOB, data BLOB )")},
              {text("table"), text("sqlite_sequence"), text("CREATE TABLE sqlite_sequence(name,seq)")},
              {text("table"), text("row_data"),
               // The label column is added by the first addRowLabels.
               text("CREATE TABLE row_data ( id INTEGER PRIMARY KEY AUTOINCREMENT , label TEXT)")},
              {text("table"), text("meta_data"), text("CREATE TABLE meta_data (type INT, name TEXT, value TEXT)")}}));
    // The sequence table keeps the highest id handed out per table: two columns give 2 and three
    // labels give 3.
    EXPECT_EQ(query(file, "SELECT name, seq FROM sqlite_sequence ORDER BY rowid"),
              (Rows{{text("col_data"), integer(2)}, {text("row_data"), integer(3)}}));
    // Kept in the file: a connection of its own reads it back.
    EXPECT_EQ(query(file, "PRAGMA default_cache_size"), (Rows{{integer(20000)}}));
    EXPECT_EQ(scalar(file, "PRAGMA encoding"), "UTF-8");
}

TEST_F(Lifecycle, EndedAtOnceHoldsFiveEntriesWithTheNewFileFlagAndThreeWithout)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 4, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 1, 0);
    // No column name or label was added, so both digests are those of empty input.
    EXPECT_EQ(query(file, "SELECT type, name, value FROM meta_data ORDER BY rowid"),
              (Rows{{integer(1), text("name"), text("demo")},
                    {integer(1), text("provider"), text("Wendrake")},
                    {integer(1), text("version"), text("2")},
                    {integer(1), text("ColNameMD5"), text(emptyMd5)},
                    {integer(1), text("RowLabelMD5"), text(emptyMd5)}}));
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "0");
    // The run was started for four rows, yet the table is empty: rows come into being with the
    // labels, not with the row count.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), "0");

    ds = startDataset(file.c_str(), "demo", 4, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 0, 0);
    // With flag 0 the digests are written by an update, and a new file has no entries for it to
    // match, so only the three entries from the start remain.
    EXPECT_EQ(query(file, "SELECT type, name, value FROM meta_data ORDER BY rowid"),
              (Rows{{integer(1), text("name"), text("demo")},
                    {integer(1), text("provider"), text("Wendrake")},
                    {integer(1), text("version"), text("2")}}));
    EXPECT_TRUE(messages.empty());

    // Without digest entries the file cannot be reopened, and nothing is said.
    std::string before = fileBytes(file);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reopenDataset(file.c_str(), collectMessage), nullptr);
    // Text still held in the stdio buffer has to reach the capture, or an unwanted message could
    // go unnoticed.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(messages.empty());
    // A refused reopen must also leave the file as it was, byte for byte.
    EXPECT_EQ(fileBytes(file), before);
}

TEST_F(Lifecycle, StartReplacesAnExistingFile)
{
    // These bytes are no SQLite database. Opening them in place would fail, so success shows that
    // the old content was discarded first.
    writeFileBytes(file, "not a dataset at all");
    Dataset *ds = startDataset(file.c_str(), "fresh", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 1, 0);
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'name'"), "fresh");
    EXPECT_TRUE(messages.empty());
}

// A start normally discards what is at the path, so the surviving text proves that the row count
// is checked before the old file is removed. Zero is a valid count; -1 is refused with SQLite's
// standard misuse text.
TEST_F(Lifecycle, NegativeRowCountIsRefusedBeforeTheFileIsTouched)
{
    writeFileBytes(file, "keep me");
    EXPECT_EQ(startDataset(file.c_str(), "demo", -1, collectMessage), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{sqlite3_errstr(SQLITE_MISUSE)});
    EXPECT_EQ(fileBytes(file), "keep me");
}

TEST_F(Lifecycle, OpenFailuresArePrintedNotPassedToTheCallback)
{
    // SQLite creates a missing file but not missing folders, so this path fails in the open call
    // itself.
    std::string unreachable = dir.path("no/such/folder/set.strov");
    const char *path = unreachable.c_str();
    std::string expected = "Error opening " + unreachable + ": unable to open database file\n";
    // The callback is supplied in both calls and still gets nothing. A failed open is reported on
    // stdout with the path, unlike later failures, which go to the callback.
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(startDataset(path, "demo", 1, collectMessage), nullptr); }), expected);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(reopenDataset(path, collectMessage), nullptr); }), expected);
    EXPECT_TRUE(messages.empty());
}

// Opening a missing path does not fail by itself. The first query does, and its message names
// row_data, so the rows are counted before the digests are looked up.
TEST_F(Lifecycle, ReopenOfAPathWithoutDatasetFailsWhileCounting)
{
    std::string missing = dir.path("missing.strov");
    EXPECT_EQ(reopenDataset(missing.c_str(), collectMessage), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"no such table: row_data"});

    // Without a callback the same failure is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(reopenDataset(missing.c_str(), nullptr), nullptr);
    fflush(stdout);
    // The printed form adds a prefix and a line end; the callback receives SQLite's bare text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SQLite Error: no such table: row_data\n");
}

// SQLite checks the file header at the first read and not on opening, so this failure comes from a
// query and reaches the callback instead of being printed.
TEST_F(Lifecycle, ReopenOfAFileThatIsNoDatabaseLeavesItAlone)
{
    writeFileBytes(file, std::string(4096, 'x'));
    EXPECT_EQ(reopenDataset(file.c_str(), collectMessage), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"file is not a database"});
    EXPECT_EQ(fileBytes(file), std::string(4096, 'x'));
}

// Follows one file through four runs. Each run continues the digest stored by the one before, so
// the expected values are built step by step from the previous ones.
TEST_F(Lifecycle, ReopenCountsRowsAndChainsDigestsWithBothFlags)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    std::vector<int32_t> values = {5, 6};
    const char *labels[] = {"p", "q"};
    ASSERT_EQ(addIntColumn(ds, "ab", values.data(), 0, nullptr), 1);
    ASSERT_EQ(addRowLabels(ds, "h", labels), 1);
    endDataset(ds, 1, 0);
    std::string columns1 = referenceMd5("ab");
    // The labels p and q are hashed one after the other with no separator, giving the digest of
    // "pq". The heading h passed with them does not enter it.
    std::string rows1 = referenceMd5("pq");
    ASSERT_EQ(digestEntries(file), (Rows{{text("ColNameMD5"), text(columns1)}, {text("RowLabelMD5"), text(rows1)}}));

    // Second run, flag 0: the entries are updated in place with the chain.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    // The count is taken from the two stored label rows, as reopenDataset is given no row count.
    EXPECT_EQ(ds->rowCount, 2);
    ASSERT_EQ(addIntColumn(ds, "cd", values.data(), 0, nullptr), 1);
    endDataset(ds, 0, 0);
    // Only the new name is hashed, starting from the stored digest. The result therefore differs
    // from a plain digest of "abcd".
    std::string columns2 = referenceChainedMd5(columns1, "cd");
    // This run adds no labels, but finishing still compresses a block of padding, so the digest
    // moves on even without input.
    std::string rows2 = referenceChainedMd5(rows1, "");
    EXPECT_NE(rows2, rows1);
    EXPECT_EQ(digestEntries(file), (Rows{{text("ColNameMD5"), text(columns2)}, {text("RowLabelMD5"), text(rows2)}}));
    // The second run's column continues the numbering with id 2, and the first column's data is
    // untouched.
    EXPECT_EQ(query(file, "SELECT id, data FROM col_data ORDER BY id"),
              (Rows{{integer(1), blob(bytesOf(values))}, {integer(2), blob(bytesOf(values))}}));

    // Third run, flag 1: a second entry of each is appended.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 1, 0);
    std::string columns3 = referenceChainedMd5(columns2, "");
    std::string rows3 = referenceChainedMd5(rows2, "");
    EXPECT_EQ(digestEntries(file), (Rows{{text("ColNameMD5"), text(columns2)},
                                         {text("RowLabelMD5"), text(rows2)},
                                         {text("ColNameMD5"), text(columns3)},
                                         {text("RowLabelMD5"), text(rows3)}}));

    // Fourth run seeds from the last entry of each; flag 0 updates both rows.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 0, 0);
    std::string columns4 = referenceChainedMd5(columns3, "");
    std::string rows4 = referenceChainedMd5(rows3, "");
    // The update finds entries by name and not by position. The older pair is overwritten along
    // with the newer one, and the values of the second run are gone.
    EXPECT_EQ(digestEntries(file), (Rows{{text("ColNameMD5"), text(columns4)},
                                         {text("RowLabelMD5"), text(rows4)},
                                         {text("ColNameMD5"), text(columns4)},
                                         {text("RowLabelMD5"), text(rows4)}}));
    EXPECT_TRUE(messages.empty());
}

// The five rows announced at the start are stored nowhere without labels, so the reopened run
// counts zero. That is why a null value pointer is acceptable below: no value is read.
TEST_F(Lifecycle, ReopenWithoutLabelsHasNoRows)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 5, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 1, 0);
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(addIntColumn(ds, "empty", nullptr, 0, nullptr), 1);
    endDataset(ds, 0, 0);
    // Zero rows are stored as an empty blob, not as NULL.
    EXPECT_EQ(query(file, "SELECT data FROM col_data"), (Rows{{blob("")}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Lifecycle, ReopenTreatsUnreadableDigestTextsAsMissing)
{
    // Each statement damages one digest entry of an otherwise good file. The inserted bad entry
    // follows a good one, so it shows that the last entry counts and there is no fallback to an
    // earlier one. The changed type shows that an entry must match by type as well as by name.
    struct Case {
        const char *what;
        const char *update;
    } cases[] = {
        {"31 digits", "UPDATE meta_data SET value = substr(value, 1, 31) WHERE name = 'ColNameMD5'"},
        {"33 digits", "UPDATE meta_data SET value = value || '0' WHERE name = 'RowLabelMD5'"},
        {"not hexadecimal", "UPDATE meta_data SET value = 'g' || substr(value, 2) WHERE name = 'ColNameMD5'"},
        {"NULL", "UPDATE meta_data SET value = NULL WHERE name = 'RowLabelMD5'"},
        {"last of two is bad", "INSERT INTO meta_data VALUES (1, 'ColNameMD5', 'xyz')"},
        {"wrong type", "UPDATE meta_data SET type = 2 WHERE name = 'ColNameMD5'"},
        {"entry missing", "DELETE FROM meta_data WHERE name = 'RowLabelMD5'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // Starting again replaces the file, so damage from one case does not carry over to the
        // next.
        Dataset *ds = startDataset(file.c_str(), "demo", 0, collectMessage);
        ASSERT_NE(ds, nullptr);
        endDataset(ds, 1, 0);
        exec(file, c.update);
        std::string before = fileBytes(file);
        // Both digests are needed: losing either one refuses the whole reopen, without a message
        // and without a write.
        EXPECT_EQ(reopenDataset(file.c_str(), collectMessage), nullptr);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(fileBytes(file), before);
    }

    // Upper-case digits are read like lower-case ones.
    Dataset *ds = startDataset(file.c_str(), "demo", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 1, 0);
    exec(file, "UPDATE meta_data SET value = upper(value) WHERE name = 'ColNameMD5'");
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 0, 0);
    // Upper-casing changes the text but not the sixteen bytes it stands for, so the chain is the
    // same as from the lower-case digest.
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceChainedMd5(emptyMd5, ""));
}

// Uses a digest whose bytes count upwards, so that any swap of bytes or words while parsing shows
// up.
TEST_F(Lifecycle, DigestTextIsReadBackInByteOrder)
{
    const std::string counting = "000102030405060708090a0b0c0d0e0f";
    Dataset *ds = startDataset(file.c_str(), "demo", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    endDataset(ds, 1, 0);
    exec(file, "UPDATE meta_data SET value = '" + counting + "' WHERE name = 'ColNameMD5'");
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    for (int k = 0; k < 4; k++) {
        // Each state word takes four digest bytes with the lowest first: word 0 is 0x03020100 and
        // word 3 is 0x0f0e0d0c.
        uint32_t expected = (4u * k) | (4u * k + 1) << 8 | (4u * k + 2) << 16 | (4u * k + 3) << 24;
        EXPECT_EQ(ds->columnNameDigest->state[k], expected) << k;
    }
    endDataset(ds, 0, 0);
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'ColNameMD5'"), referenceChainedMd5(counting, ""));
}

TEST_F(Lifecycle, VacuumCompactsTheFileWithTheSameContent)
{
    // Long labels replaced by short ones leave free pages behind.
    const int32_t rows = 5000;
    std::vector<std::string> longTexts, shortTexts;
    for (int32_t i = 0; i < rows; i++) {
        longTexts.push_back(std::string(100, 'a' + i % 26));
        shortTexts.push_back(std::to_string(i));
    }
    // The pointers are collected only after the string vectors are complete. Growing a vector can
    // move its strings, and pointers taken earlier would then dangle.
    std::vector<const char *> longLabels, shortLabels;
    for (int32_t i = 0; i < rows; i++) {
        longLabels.push_back(longTexts[i].c_str());
        shortLabels.push_back(shortTexts[i].c_str());
    }
    std::vector<std::string> freePages;
    std::vector<Rows> contents;
    // Both passes build the same content from scratch and differ only in the last flag, so a
    // difference in free pages comes from the compaction alone.
    for (int vacuum : {0, 1}) {
        Dataset *ds = startDataset(file.c_str(), "demo", rows, collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(addRowLabels(ds, "h", longLabels.data()), 1);
        endDataset(ds, 1, 0);
        ds = reopenDataset(file.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(updateRowLabels(ds, "h", shortLabels.data()), 1);
        endDataset(ds, 1, vacuum);
        freePages.push_back(scalar(file, "PRAGMA freelist_count"));
        contents.push_back(query(file, "SELECT id, label FROM row_data ORDER BY id"));
    }
    // Without compaction the emptied pages stay in the file on SQLite's free list; VACUUM rebuilds
    // the file without them.
    EXPECT_NE(freePages[0], "0");
    EXPECT_EQ(freePages[1], "0");
    EXPECT_EQ(contents[0], contents[1]);
    ASSERT_EQ(contents[1].size(), static_cast<size_t>(rows));
    // Ids start at 1 and labels at 0, so the last row pairs id 5000 with "4999".
    EXPECT_EQ(contents[1][rows - 1], (std::vector<Cell>{integer(rows), text(std::to_string(rows - 1))}));
    EXPECT_EQ(scalar(file, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(messages.empty());
}

// Setting always inserts, even when type and name already exist, and type values are not
// restricted. Updating changes every entry that matches both type and name, and succeeds even when
// there is none.
TEST_F(Lifecycle, SetAndUpdateMetaDataRules)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(setMetaData(ds, 2, "unit", "kg"), 1);
    EXPECT_EQ(setMetaData(ds, 2, "unit", "g"), 1);
    EXPECT_EQ(setMetaData(ds, 1, "unit", "dataset"), 1);
    EXPECT_EQ(setMetaData(ds, 7, "odd", "type"), 1);
    EXPECT_EQ(updateMetaData(ds, 2, "unit", "lb"), 1);
    EXPECT_EQ(updateMetaData(ds, 2, "absent", "x"), 1);
    endDataset(ds, 0, 0);
    // The first three rows are the entries written at the start. Both type 2 units, once kg and g,
    // now read lb, the type 1 unit is unchanged, and nothing was inserted for "absent".
    EXPECT_EQ(query(file, "SELECT type, name, value FROM meta_data WHERE rowid > 3 ORDER BY rowid"),
              (Rows{{integer(2), text("unit"), text("lb")},
                    {integer(2), text("unit"), text("lb")},
                    {integer(1), text("unit"), text("dataset")},
                    {integer(7), text("odd"), text("type")}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Lifecycle, FailuresGoToTheCallbackOrArePrinted)
{
    // Without a callback, errors of this run go to stdout.
    Dataset *ds = startDataset(file.c_str(), "demo", 0, nullptr);
    ASSERT_NE(ds, nullptr);
    testing::internal::CaptureStdout();
    // With zero rows no label is read, so a null array is accepted. The call still adds the label
    // column, which makes the second one fail on a duplicate.
    EXPECT_EQ(addRowLabels(ds, "h", nullptr), 1);
    EXPECT_EQ(addRowLabels(ds, "h", nullptr), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SQLite Error: duplicate column name: label\n");
    endDataset(ds, 1, 0);
}

// Every call taking a handle must test it before use; going through the null pointer would end the
// whole test program.
TEST_F(Lifecycle, NullHandleIsRefusedEverywhere)
{
    int32_t values[1] = {0};
    const char *texts[1] = {"t"};
    EXPECT_EQ(setMetaData(nullptr, 1, "a", "b"), 0);
    EXPECT_EQ(updateMetaData(nullptr, 1, "a", "b"), 0);
    EXPECT_EQ(addBoolColumn(nullptr, "a", nullptr, 0, nullptr), 0);
    EXPECT_EQ(addIntColumn(nullptr, "a", values, 0, nullptr), 0);
    EXPECT_EQ(addDoubleColumn(nullptr, "a", nullptr, 0, nullptr), 0);
    EXPECT_EQ(addFloatColumn(nullptr, "a", nullptr, 0, nullptr), 0);
    EXPECT_EQ(addStrColumn(nullptr, "a", values, texts, 1, 0, nullptr), 0);
    EXPECT_EQ(addStr4Column(nullptr, "a", nullptr, texts, 1, 0, nullptr), 0);
    EXPECT_EQ(updateFloatColumn(nullptr, 1, nullptr), 0);
    EXPECT_EQ(setDatasetMetaData(nullptr, texts, texts, 1), 0);
    EXPECT_EQ(setColumnPropertyMetaData(nullptr, texts, texts, 1), 0);
    EXPECT_EQ(addColumnProperties(nullptr, texts, 1), 0);
    EXPECT_EQ(setColumnPropertyIntValues(nullptr, "p", values, nullptr), 0);
    EXPECT_EQ(addRowLabels(nullptr, "h", texts), 0);
    EXPECT_EQ(updateRowLabels(nullptr, "h", texts), 0);
    // There is no return value to check here: coming back at all is the result.
    endDataset(nullptr, 1, 1);
    EXPECT_TRUE(messages.empty());
}

TEST(LocklessVfs, IsTheProcessDefaultAfterAStart)
{
    TempDir dir;
    Dataset *ds = startDataset(dir.path("v.strov").c_str(), "demo", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    // A null name asks SQLite for its default VFS. The setting belongs to the process, so
    // connections opened later without naming a VFS use it too.
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs, nullptr);
    EXPECT_STREQ(vfs->zName, "strov");
    sqlite3_file *main = nullptr;
    // Fetches the open file object of the main database, so the values checked are the ones SQLite
    // itself gets for this file.
    ASSERT_EQ(sqlite3_file_control(ds->db, "main", SQLITE_FCNTL_FILE_POINTER, &main), SQLITE_OK);
    EXPECT_EQ(main->pMethods->xSectorSize(main), 4096);
    // This flag tells SQLite that writes of any size are atomic.
    EXPECT_EQ(main->pMethods->xDeviceCharacteristics(main), SQLITE_IOCAP_ATOMIC);
    endDataset(ds, 1, 0);
}

// A run keeps its work in one transaction. Once that is gone, SQLite would commit each further
// statement on its own and leave half a run in the file, so the calls have to notice and refuse.
TEST_F(Lifecycle, ARunRolledBackUnderneathWritesNothingMore)
{
    Dataset *ds = startDataset(file.c_str(), "demo", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *labels[] = {"a", "b"};
    EXPECT_EQ(addRowLabels(ds, "h", labels), 1);
    endDataset(ds, 1, 0);
    Rows before = query(file, "SELECT * FROM meta_data ORDER BY rowid");

    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    // What SQLite does by itself after a full disk or an I/O error.
    ASSERT_EQ(sqlite3_exec(ds->db, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    int32_t values[2] = {1, 2};
    const char *names[] = {"p"};
    EXPECT_EQ(setMetaData(ds, 1, "after", "x"), 0);
    EXPECT_EQ(updateMetaData(ds, 1, "name", "x"), 0);
    EXPECT_EQ(addIntColumn(ds, "c", values, 0, nullptr), 0);
    EXPECT_EQ(addColumnProperties(ds, names, 1), 0);
    EXPECT_EQ(updateRowLabels(ds, "h", labels), 0);
    // One message for each of the five refused calls, all with SQLite's standard abort text.
    EXPECT_EQ(messages, std::vector<std::string>(5, sqlite3_errstr(SQLITE_ABORT)));
    endDataset(ds, 0, 0);

    // Nothing of the lost run, not even its digests, reached the file.
    EXPECT_EQ(query(file, "SELECT * FROM meta_data ORDER BY rowid"), before);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM col_data"), "0");
    // The two labels come from the first run, which had ended before the rollback.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), "2");
}
