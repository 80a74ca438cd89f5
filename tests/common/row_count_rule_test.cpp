/*
 * Checks how a dataset's row count is settled from its labels and the byte lengths of its columns.
 * For a reader, countRows takes the count from the labels if there are any and otherwise from the
 * columns, with a note where it had to choose; for a writer, checkRowsAt is handed the count and
 * refuses a column too short for it. Both see the columns only through a context pointer and two
 * callbacks, which here walk a list in memory and count the passes. The last test asks
 * columnLayout directly how one column fits a given count.
 */
#include "common/rules/row_count_rule.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One column as the rule sees it. A negative type or length stands for a value of the wrong kind,
// and next() turns it into a false flag in the facts.
struct Column {
    const char *name;
    long long type;   // -1: a type that is no integer
    long long length; // -1: data that is no BLOB
};

// The context behind both callbacks: the list, the position in it, and how often it was rewound.
struct Source {
    std::vector<Column> columns;
    size_t next = 0;
    int passes = 0;
};

// Starts a pass. The tests bound the number of passes by this count, so it goes up even if the
// pass is not read to its end.
int rewind(void *context)
{
    Source *source = static_cast<Source *>(context);
    source->next = 0;
    ++source->passes;
    return SQLITE_OK;
}

// Answers like a statement being stepped: SQLITE_ROW with the facts filled in, then SQLITE_DONE,
// again at each further call until a rewind. The name's length is handed over beside the name.
int next(void *context, ColumnFacts *facts)
{
    Source *source = static_cast<Source *>(context);
    if (source->next == source->columns.size()) return SQLITE_DONE;
    const Column &c = source->columns[source->next++];
    *facts = {c.type >= 0, c.type, c.length >= 0, c.length, c.name, strlen(c.name)};
    return SQLITE_ROW;
}

// If rows are expected, message is the start of the note instead, and an empty one means that
// there must be no note.
struct Case {
    const char *what;
    int version;
    LabelRows labels;
    std::vector<Column> columns;
    long long rows;      // -1: refused
    const char *message; // of a refusal
};

// The values are the number of rows, whether the ids are integers, and the lowest and highest id.
const LabelRows noLabels = {0, true, 0, 0};

// Ids 1 to count without a gap, the only shape that passes the id check. Meant for a count of at
// least 1; noLabels stands for none.
LabelRows labelsOf(int64_t count)
{
    return {count, true, 1, count};
}

} // namespace

TEST(RowCountRule, TheReadersCount)
{
    // Type 2 takes 4 bytes a row and type 3 takes 8, so 36 and 72 bytes both say 9 rows. Packed
    // types give only a range: 2 bytes of booleans (type 1) hold 9 to 16 rows, 3 bytes of Str4
    // codes (type 21) hold 9 to 12. Alone they give the top of the range, 16 or 12; together the
    // top of the overlap, 12; where ranges are apart, the first column's, 8 for 1 byte. In version
    // 2 a type 3 column may hold 4-byte floats, so 72 bytes are 9 rows or 18 until another column
    // decides.
    const Case cases[] = {
        {"labels and columns of 9 rows",
         3,
         labelsOf(9),
         {{"b", 1, 2}, {"i", 2, 36}, {"d", 3, 72}, {"s", 21, 3}},
         9,
         ""},
        // The labels tell the count; columns of another are their own fault.
        {"labels that outrun the columns", 3, labelsOf(16), {{"i", 2, 32}}, 16, ""},
        {"columns that outrun the labels", 3, labelsOf(3), {{"i", 2, 32}}, 3, ""},
        {"no labels: an exact column after a packed one", 3, noLabels, {{"b", 1, 2}, {"i", 2, 36}}, 9, ""},
        {"no labels, no columns", 3, noLabels, {}, 0, ""},
        {"no labels, only columns that tell nothing", 3, noLabels, {{"x", 9, 4}, {"t", -1, 4}, {"n", 2, -1}}, 0, ""},
        {"empty blobs", 2, noLabels, {{"b", 1, 0}, {"d", 3, 0}}, 0, ""},
        // A file reopened with 0 rows and appended to: the first column counts.
        {"no labels: 5 rows, then an empty column", 3, noLabels, {{"a", 2, 20}, {"b", 2, 0}}, 5, ""},
        {"version 1 without rows", 1, noLabels, {{"w", 1, 8}}, 0, ""},
        {"version-1 packed words: enough of them", 1, labelsOf(9), {{"w", 1, 8}}, 9, ""},
        {"version 2: floats in a double column", 2, labelsOf(9), {{"d", 3, 36}}, 9, ""},
        {"ids with a gap", 3, {9, true, 1, 10}, {}, -1, "row_data ids run from 1 to 10, not 1 to 9"},
        {"ids that are no integers", 1, {1, false, 0, 0}, {}, -1, "row_data holds 1 row whose ids are not 1 to 1"},
        {"no labels: columns of two counts, the first counts", 3, noLabels, {{"a", 2, 36}, {"b", 4, 40}}, 9, ""},
        {"no labels: a column of no whole rows first", 3, noLabels, {{"a", 2, 37}, {"b", 4, 40}}, 10, ""},
        {"only booleans", 3, noLabels, {{"b", 1, 2}}, 16, "row count 16"},
        {"only Str4 codes", 2, noLabels, {{"s", 21, 3}}, 12, "row count 12"},
        {"booleans and Str4 codes overlap", 3, noLabels, {{"b", 1, 2}, {"s", 21, 3}}, 12, "row count 12"},
        {"booleans and Str4 codes apart", 3, noLabels, {{"b", 1, 1}, {"s", 21, 3}}, 8, "row count 8"},
        // Appended after a reopen of 0 rows: the first column still counts.
        {"booleans, then an empty column", 3, noLabels, {{"b", 1, 1}, {"e", 2, 0}}, 8, "row count 8"},
        {"booleans, then ints of more rows", 3, noLabels, {{"b", 1, 1}, {"i", 2, 40}}, 8, "row count 8"},
        {"version 2: doubles or floats, told by another column", 2, noLabels, {{"d", 3, 72}, {"i", 2, 72}}, 18, ""},
        {"version 2: doubles or floats, doubles by another column", 2, noLabels, {{"d", 3, 72}, {"i", 2, 36}}, 9, ""},
        {"version 2: doubles or floats, told by nothing", 2, noLabels, {{"d", 3, 72}, {"x", 9, 8}}, 9, "row count 9"},
        {"version 2: doubles or floats, both ruled out", 2, noLabels, {{"d", 3, 72}, {"i", 2, 4}}, 9, "row count 9"},
        {"version 2: a double column of floats only", 2, noLabels, {{"d", 3, 36}}, 9, ""},
        {"version 3: a double column of no whole rows tells nothing", 3, noLabels, {{"d", 3, 36}}, 0, ""},
        {"labels past 2^31 - 1",
         3,
         labelsOf(2147483648LL),
         {},
         -1,
         "row_data holds 2147483648 rows, more than a dataset can hold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh source for each case, so that passes counts this one call.
        Source source{c.columns, 0, 0};
        ColumnSource columns = {&source, rewind, next};
        RowCount count;
        RowCountOutcome outcome = countRows(c.version, c.labels, columns, &count);
        if (c.rows >= 0) {
            EXPECT_EQ(outcome, rowCountTold) << count.message;
            EXPECT_EQ(count.rows, c.rows);
            // A count chosen among several is noted, and only then.
            EXPECT_EQ(std::string(count.note).substr(0, strlen(c.message)), c.message);
            // An empty expected text matches the start of any note above, so this is the check
            // that demands an empty one.
            EXPECT_EQ(count.note[0] == '\0', c.message[0] == '\0') << count.note;
        } else {
            EXPECT_EQ(outcome, rowCountRefused);
            // A refusal is compared whole, a note only by its start.
            EXPECT_STREQ(count.message, c.message);
        }
        // Two passes over col_data at most.
        EXPECT_LE(source.passes, 2);
    }
}

// The count is not worked out from the columns here: they can only bear it out or cause a refusal.
TEST(RowCountRule, TheWritersCountIsRowDatas)
{
    struct WriterCase {
        const char *what;
        int version;
        LabelRows labels;
        // Handed over beside the labels' own count, and not equal to it in the case of ids with a
        // gap: 10, the highest id, against 9 rows.
        int64_t rows; // what row_data's query gave
        std::vector<Column> columns;
        const char *refusal; // null: rows taken
    };
    // A column must hold at least the bytes its rows need; more is accepted. 9 rows need 2 bytes
    // of booleans, 3 of Str4 codes, 36 at 4 bytes a row and 72 of doubles. 17 booleans need 3
    // bytes, so 2 are refused; 16 ints need 64, so 32 are refused, and the message names that
    // column, not the sufficient one before it. Only version 2 lets 36 bytes of floats pass in a
    // double column of 9 rows.
    const WriterCase cases[] = {
        {"no labels: 0 rows whatever the columns hold", 3, noLabels, 0, {{"a", 2, 20}, {"b", 1, 1}}, nullptr},
        {"no labels, version 2", 2, noLabels, 0, {{"d", 3, 64}}, nullptr},
        {"labels and columns of 9 rows",
         3,
         labelsOf(9),
         9,
         {{"b", 1, 2}, {"i", 2, 36}, {"d", 3, 72}, {"s", 21, 3}, {"c", 5, 36}, {"f", 4, 36}},
         nullptr},
        {"columns longer than the labels need", 3, labelsOf(3), 3, {{"i", 2, 32}}, nullptr},
        {"version 2: floats in a double column", 2, labelsOf(9), 9, {{"d", 3, 36}}, nullptr},
        {"version 3: no floats in a double column",
         3,
         labelsOf(9),
         9,
         {{"d", 3, 36}},
         "row_data holds 9 rows but column \"d\" holds 36 bytes, too few for 9"},
        {"labels that outrun a column",
         3,
         labelsOf(16),
         16,
         {{"i", 2, 64}, {"a", 2, 32}},
         "row_data holds 16 rows but column \"a\" holds 32 bytes, too few for 16"},
        {"labels that outrun a boolean column",
         2,
         labelsOf(17),
         17,
         {{"b", 1, 2}},
         "row_data holds 17 rows but column \"b\" holds 2 bytes, too few for 17"},
        {"an empty blob at 1 row",
         3,
         labelsOf(1),
         1,
         {{"n", 4, 0}},
         "row_data holds 1 row but column \"n\" holds 0 bytes, too few for 1"},
        {"a kind the version does not know", 3, labelsOf(9), 9, {{"x", 9, 0}, {"t", -1, 0}}, nullptr},
        {"ids with a gap", 3, {9, true, 1, 10}, 10, {}, "row_data ids run from 1 to 10, not 1 to 9"},
        {"ids that are no integers", 2, {2, false, 0, 0}, 2, {}, "row_data holds 2 rows whose ids are not 1 to 2"},
    };
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.what);
        Source source{c.columns, 0, 0};
        ColumnSource columns = {&source, rewind, next};
        RowCount count;
        RowCountOutcome outcome = checkRowsAt(c.version, c.labels, c.rows, columns, &count);
        if (c.refusal == nullptr) {
            EXPECT_EQ(outcome, rowCountTold) << count.message;
            EXPECT_EQ(count.rows, c.rows);
        } else {
            EXPECT_EQ(outcome, rowCountRefused);
            EXPECT_STREQ(count.message, c.refusal);
        }
        // One pass is enough where the reader may take two, as no count has to be chosen first.
        EXPECT_LE(source.passes, 1);
    }
}

TEST(RowCountRule, LayoutAtACount)
{
    // 72 bytes are exactly 9 doubles or 18 floats. The floats count only in version 2, and 10 rows
    // match neither 80 bytes nor 40, so a longer column is no fit here.
    const ColumnFacts doubles = {true, 3, true, 72, "d", 1};
    EXPECT_EQ(columnLayout(2, doubles, 9), columnLayoutOwn);
    EXPECT_EQ(columnLayout(2, doubles, 18), columnLayoutFloats);
    EXPECT_EQ(columnLayout(3, doubles, 18), columnLayoutNone);
    EXPECT_EQ(columnLayout(2, doubles, 10), columnLayoutNone);
    // A type the rule does not know is untold rather than none: its length speaks neither for nor
    // against a count.
    const ColumnFacts unknown = {true, 6, true, 72, "u", 1};
    EXPECT_EQ(columnLayout(3, unknown, 9), columnLayoutUntold);
}
