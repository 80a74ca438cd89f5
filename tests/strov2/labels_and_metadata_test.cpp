/*
 * Checks how metadata lists, column properties and row labels are stored, and what stays in the
 * file when such a call is refused or stopped. The tests drive a handle from startDataset or
 * reopenDataset, look at return values, messages and open statements, then call endDataset and
 * read the tables back with SQL. Reading comes after endDataset because a run's writes are not
 * visible to other connections before it. The progress tests share two globals that the fixture
 * does not reset, so each sets them before passing recordProgress.
 */
#include "tests/strov2/fixture.h"

using namespace strov2test;

namespace {

using LabelsAndMetadata = Strov2;

std::vector<int32_t> progressCalls;
int32_t progressStopAfter = -1; // stop at this call (0-based); -1 never

// The index is stored before the decision, so the call that stops the run is recorded too. With
// progressStopAfter 0 the first call returns 0; -1 never matches, since the call number starts at
// 0.
int32_t recordProgress(int32_t index)
{
    progressCalls.push_back(index);
    return static_cast<int32_t>(progressCalls.size()) - 1 == progressStopAfter ? 0 : 1;
}

// A dataset of three int columns a, b, c with the property columns given.
Dataset *threeColumns(const std::string &file, std::vector<const char *> properties)
{
    // One row per column, so the single value below is enough data for each. The columns get no
    // property values, which leaves the properties NULL. Failures use EXPECT because ASSERT needs
    // a function returning void; callers must check for a null result.
    Dataset *ds = startDataset(file.c_str(), "props", 1, collectMessage);
    if (ds == nullptr) return nullptr;
    int32_t value = 0;
    EXPECT_EQ(addColumnProperties(ds, properties.data(), static_cast<int32_t>(properties.size())), 1);
    for (const char *name : {"a", "b", "c"}) EXPECT_EQ(addIntColumn(ds, name, &value, 0, nullptr), 1);
    return ds;
}

} // namespace

TEST_F(LabelsAndMetadata, MetaDataListsAppendEntriesOfTheirType)
{
    Dataset *ds = startDataset(file.c_str(), "lists", 0, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *names[] = {"author", "it's", "author"};
    const char *values[] = {"me", "quoted 'value'", "you"};
    EXPECT_EQ(setDatasetMetaData(ds, names, values, 3), 1);
    EXPECT_EQ(setColumnPropertyMetaData(ds, names, values, 2), 1);
    // A count of zero or less succeeds and stores nothing, and with zero the arrays may even be
    // null.
    EXPECT_EQ(setDatasetMetaData(ds, nullptr, nullptr, 0), 1);
    EXPECT_EQ(setColumnPropertyMetaData(ds, names, values, -3), 1);
    endDataset(ds, 0, 0);
    // The first three rows are there before the lists are stored. The repeated "author" must
    // appear twice, as entries are appended and not replaced.
    EXPECT_EQ(query(file, "SELECT type, name, value FROM meta_data WHERE rowid > 3 ORDER BY rowid"),
              (Rows{{integer(1), text("author"), text("me")},
                    {integer(1), text("it's"), text("quoted 'value'")},
                    {integer(1), text("author"), text("you")},
                    {integer(2), text("author"), text("me")},
                    {integer(2), text("it's"), text("quoted 'value'")}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(LabelsAndMetadata, AddColumnPropertiesRefusesAnExistingColumnAndKeepsItsNames)
{
    Dataset *ds = startDataset(file.c_str(), "props", 1, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *first[] = {"unit"};
    ASSERT_EQ(addColumnProperties(ds, first, 1), 1);
    // The names are added one at a time: "extra" goes in, "data" collides with a column of the
    // table, and "never" is not reached.
    const char *clash[] = {"extra", "data", "never"};
    EXPECT_EQ(addColumnProperties(ds, clash, 3), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"duplicate column name: data"});
    // Values still match the names of the call that succeeded.
    int32_t value = 1;
    const char *kg[] = {"kg"};
    EXPECT_EQ(addIntColumn(ds, "a", &value, 0, kg), 1);
    endDataset(ds, 1, 0);
    // "extra" stays as a column but gets no values, because the handle still knows only "unit" and
    // reads one value per column from kg.
    EXPECT_EQ(query(file, "SELECT name, unit, extra FROM col_data"), (Rows{{text("a"), text("kg"), null()}}));
    // The table's own six columns have cid 0 to 5, so anything above is a property.
    EXPECT_EQ(query(file, "SELECT name FROM pragma_table_info('col_data') WHERE cid > 5 ORDER BY cid"),
              (Rows{{text("unit")}, {text("extra")}}));
}

TEST_F(LabelsAndMetadata, IntPropertyValuesSkipMinusOneAndReportProgress)
{
    Dataset *ds = startDataset(file.c_str(), "props", 1, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *properties[] = {"it's", "note"};
    ASSERT_EQ(addColumnProperties(ds, properties, 2), 1);
    int32_t value = 0;
    // Values that come with a column are texts, even when they look like numbers.
    const char *written[][2] = {{"1", "x"}, {"2", "y"}, {"3", nullptr}};
    for (int i = 0; i < 3; i++) EXPECT_EQ(addIntColumn(ds, std::string(1, 'a' + i).c_str(), &value, 0, written[i]), 1);
    int32_t values[] = {7, -1, 9};
    progressCalls.clear();
    progressStopAfter = -1;
    EXPECT_EQ(setColumnPropertyIntValues(ds, "it's", values, recordProgress), 1);
    // The -1 at index 1 is skipped without a progress call. The reported numbers are column
    // indexes, not a running count.
    EXPECT_EQ(progressCalls, (std::vector<int32_t>{0, 2}));
    // Nothing to store: the property name is not even looked at.
    int32_t none[] = {-1, -1, -1};
    EXPECT_EQ(setColumnPropertyIntValues(ds, "no such", none, nullptr), 1);
    // Two statements stay prepared for the whole run, so a third would be one that a call failed
    // to finalize.
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    // Only a and c change, from text to integer. The skipped b keeps its "2" as text, and note is
    // untouched.
    EXPECT_EQ(
        query(file, "SELECT name, \"it's\", note FROM col_data ORDER BY id"),
        (Rows{{text("a"), integer(7), text("x")}, {text("b"), text("2"), text("y")}, {text("c"), integer(9), null()}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(LabelsAndMetadata, IntPropertyValuesStopWhenProgressSaysSo)
{
    Dataset *ds = threeColumns(file, {"rank"});
    ASSERT_NE(ds, nullptr);
    int32_t values[] = {-1, 5, 6};
    progressCalls.clear();
    // This counts calls, not columns: a is skipped for its -1, so call 0 is the one for column
    // index 1.
    progressStopAfter = 0;
    EXPECT_EQ(setColumnPropertyIntValues(ds, "rank", values, recordProgress), 0);
    EXPECT_EQ(progressCalls, (std::vector<int32_t>{1}));
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    // The 5 was stored before progress was asked and is kept, while the 6 is not stored.
    EXPECT_EQ(query(file, "SELECT rank FROM col_data ORDER BY id"), (Rows{{null()}, {integer(5)}, {null()}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(LabelsAndMetadata, IntPropertyValuesRefuseBadArguments)
{
    Dataset *ds = threeColumns(file, {"rank"});
    ASSERT_NE(ds, nullptr);
    int32_t values[] = {1, 2, 3};
    // A null name or null values return 0 without a message, unlike the unknown name below, which
    // SQLite reports.
    EXPECT_EQ(setColumnPropertyIntValues(ds, nullptr, values, nullptr), 0);
    EXPECT_EQ(setColumnPropertyIntValues(ds, "rank", nullptr, nullptr), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(setColumnPropertyIntValues(ds, "nope", values, nullptr), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"no such column: nope"});
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT rank FROM col_data ORDER BY id"), (Rows{{null()}, {null()}, {null()}}));
}

TEST_F(LabelsAndMetadata, RowLabelsAreAddedOncePerFile)
{
    Dataset *ds = startDataset(file.c_str(), "labels", 3, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *labels[] = {"o'neil", "", "z\xc3\xa9"};
    EXPECT_EQ(addRowLabels(ds, "Who's", labels), 1);
    // The second call fails on adding the label column again. The queries below show that it
    // leaves neither labels nor its header behind.
    EXPECT_EQ(addRowLabels(ds, "again", labels), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"duplicate column name: label"});
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"),
              (Rows{{integer(1), text("o'neil")}, {integer(2), text("")}, {integer(3), text("z\xc3\xa9")}}));
    EXPECT_EQ(query(file, "SELECT type, value FROM meta_data WHERE name = 'Row Label Header'"),
              (Rows{{integer(1), text("Who's")}}));
    // The digest runs over the labels joined without separators, so the empty second label adds
    // nothing to it.
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'RowLabelMD5'"), referenceMd5("o'neilz\xc3\xa9"));
}

TEST_F(LabelsAndMetadata, UpdateRowLabelsOnAFileWithoutLabelsFailsAtTheFirstRow)
{
    Dataset *ds = startDataset(file.c_str(), "labels", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *labels[] = {"x", "y"};
    // Without addRowLabels the table has only its id column, so there is no label to insert into.
    EXPECT_EQ(updateRowLabels(ds, "h", labels), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"table row_data has no column named label"});
    EXPECT_EQ(openStatements(ds), 2);
    endDataset(ds, 1, 0);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM row_data"), "0");
    // Nothing was fed: the digest is still that of no labels.
    EXPECT_EQ(scalar(file, "SELECT value FROM meta_data WHERE name = 'RowLabelMD5'"), emptyMd5);
}

TEST_F(LabelsAndMetadata, UpdateRowLabelsReplacesRowsAndDropsDigestEntries)
{
    Dataset *ds = startDataset(file.c_str(), "labels", 3, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *first[] = {"a", "b", "c"};
    ASSERT_EQ(addRowLabels(ds, "header", first), 1);
    endDataset(ds, 1, 0);
    // This run added no data columns, so the stored column-name digest is that of an empty text.
    std::string columns1 = referenceMd5("");
    std::string rows1 = referenceMd5("abc");

    // Ended with the flag 0, the file keeps no digest entries.
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *second[] = {"d", "e", "f"};
    EXPECT_EQ(updateRowLabels(ds, "ignored", second), 1);
    endDataset(ds, 0, 0);
    EXPECT_EQ(digestEntries(file), Rows{});
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"),
              (Rows{{integer(1), text("d")}, {integer(2), text("e")}, {integer(3), text("f")}}));
    // updateRowLabels does not store the header it is given; the one from addRowLabels stays.
    EXPECT_EQ(query(file, "SELECT value FROM meta_data WHERE name = 'Row Label Header'"), (Rows{{text("header")}}));

    // Restore the entries, then replace again and end with the flag 1: the
    // row-label digest continues from the stored one over every label fed.
    exec(file,
         "INSERT INTO meta_data VALUES (1, 'ColNameMD5', '" + columns1 + "'), (1, 'RowLabelMD5', '" + rows1 + "')");
    ds = reopenDataset(file.c_str(), collectMessage);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(updateRowLabels(ds, "ignored", second), 1);
    const char *third[] = {"g", "h", "i"};
    EXPECT_EQ(updateRowLabels(ds, "ignored", third), 1);
    endDataset(ds, 1, 0);
    // The stored digest of "abc" is continued with "def" and then "ghi", so the labels of the
    // first update still count although the second replaced them.
    EXPECT_EQ(digestEntries(file), (Rows{{text("ColNameMD5"), text(referenceChainedMd5(columns1, ""))},
                                         {text("RowLabelMD5"), text(referenceChainedMd5(rows1, "defghi"))}}));
    EXPECT_EQ(query(file, "SELECT id, label FROM row_data ORDER BY id"),
              (Rows{{integer(1), text("g")}, {integer(2), text("h")}, {integer(3), text("i")}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(LabelsAndMetadata, MissingTextsAreRefusedBeforeAnythingIsWritten)
{
    Dataset *ds = startDataset(file.c_str(), "misuse", 2, collectMessage);
    ASSERT_NE(ds, nullptr);
    // The gap comes second, so a call that checked texts while writing would already have stored
    // "a".
    const char *hole[] = {"a", nullptr};
    EXPECT_EQ(addRowLabels(ds, "h", nullptr), 0);
    EXPECT_EQ(addRowLabels(ds, "h", hole), 0);
    EXPECT_EQ(updateRowLabels(ds, "h", hole), 0);
    EXPECT_EQ(addColumnProperties(ds, hole, 2), 0);
    EXPECT_EQ(setDatasetMetaData(ds, nullptr, hole, 1), 0);
    EXPECT_EQ(messages, std::vector<std::string>(5, sqlite3_errstr(SQLITE_MISUSE)));
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM pragma_table_info('row_data')"), (Rows{{integer(1)}}));
    EXPECT_EQ(query(file, "SELECT COUNT(*) FROM pragma_table_info('col_data')"), (Rows{{integer(6)}}));
    // Three entries from the start of the run and two digests from its end; none of the refused
    // calls added one.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM meta_data"), "5");
}

// Names enter statements without any length limit.
TEST_F(LabelsAndMetadata, LongPropertyNamesWorkEverywhere)
{
    // 1000 + 1 + 999 = 2000 characters, with the quote in the middle so that escaping is tested
    // along with length.
    std::string name = std::string(1000, 'p') + "'" + std::string(999, 'q');
    Dataset *ds = startDataset(file.c_str(), "long", 1, collectMessage);
    ASSERT_NE(ds, nullptr);
    const char *names[] = {name.c_str()};
    ASSERT_EQ(addColumnProperties(ds, names, 1), 1);
    int32_t value = 0;
    const char *values[] = {"text"};
    EXPECT_EQ(addIntColumn(ds, "a", &value, 0, values), 1);
    EXPECT_EQ(addIntColumn(ds, "b", &value, 0, nullptr), 1);
    // The -1 leaves the text given with column a in place, and 42 goes to column b, which had no
    // value.
    int32_t ints[] = {-1, 42};
    EXPECT_EQ(setColumnPropertyIntValues(ds, name.c_str(), ints, nullptr), 1);
    endDataset(ds, 1, 0);
    EXPECT_EQ(query(file, "SELECT name FROM pragma_table_info('col_data') WHERE cid = 6"), (Rows{{text(name)}}));
    EXPECT_EQ(query(file, "SELECT * FROM col_data ORDER BY id"),
              (Rows{{integer(1), text("a"), integer(2), integer(0), null(), blob(std::string(4, '\0')), text("text")},
                    {integer(2), text("b"), integer(2), integer(0), null(), blob(std::string(4, '\0')), integer(42)}}));
    EXPECT_TRUE(messages.empty());
}
