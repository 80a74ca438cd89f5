/*
 * Exercises countRows, which settles one row count from label rows and column sizes, and
 * columnLayout, which tells how a column's bytes fit a given count. A vector of columns stands in
 * for the database: countRows pulls facts through the rewind and next callbacks, which share one
 * Source as their context. Each case then expects either a count or a refusal with its exact
 * message. The number of rewinds is checked too, so that a rule needing more reads of the columns
 * is noticed.
 */
#include "common/row_count_rule.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Column {
    const char *name;
    long long type;   // -1: a type that is no integer
    long long length; // -1: data that is no BLOB
};

// The context behind both callbacks. next is the index of the column to hand out, and passes grows
// only in rewind, so reading on within a pass costs nothing.
struct Source {
    std::vector<Column> columns;
    size_t next = 0;
    int passes = 0;
};

int rewind(void *context)
{
    Source *source = static_cast<Source *>(context);
    source->next = 0;
    ++source->passes;
    return SQLITE_OK;
}

// Answers as a stepped statement would: SQLITE_ROW with the facts of one column, then SQLITE_DONE
// until the next rewind. A negative type or length becomes a false flag beside the raw value. The
// name is borrowed from the case, not copied.
int next(void *context, ColumnFacts *facts)
{
    Source *source = static_cast<Source *>(context);
    if (source->next == source->columns.size()) return SQLITE_DONE;
    const Column &c = source->columns[source->next++];
    *facts = {c.type >= 0, c.type, c.length >= 0, c.length, c.name, strlen(c.name)};
    return SQLITE_ROW;
}

// message is compared only when rows is -1; an expected count of 0 is still a count, not a
// refusal.
struct Case {
    const char *what;
    int version;
    LabelRows labels;
    std::vector<Column> columns;
    long long rows;      // -1: refused
    const char *message; // of a refusal
};

const LabelRows noLabels = {0, true, 0, 0};

// Labels whose ids run from 1 to count without a gap: labelsOf(9) gives {9, true, 1, 9}. The gap
// case below has the same 9 rows but a highest id of 10.
LabelRows labelsOf(int64_t count)
{
    return {count, true, 1, count};
}

} // namespace

TEST(RowCountRule, OneCountOrWhatDisagrees)
{
    // Lengths are chosen around 9 rows: 36 bytes of type 2 are 9 values of 4 bytes, 72 bytes of
    // type 3 are 9 of 8 bytes. Packed type 1 gives only a range, as 2 bytes hold 9 to 16 bits. In
    // version 2, 72 bytes of type 3 may also be 18 floats, so another column has to decide.
    const Case cases[] = {
        {"labels and columns of 9 rows",
         3,
         labelsOf(9),
         {{"b", 1, 2}, {"i", 2, 36}, {"d", 3, 72}, {"s", 21, 3}},
         9,
         ""},
        {"no labels: an exact column after a packed one", 3, noLabels, {{"b", 1, 2}, {"i", 2, 36}}, 9, ""},
        {"no labels, no columns", 3, noLabels, {}, 0, ""},
        {"no labels, only columns that tell nothing", 3, noLabels, {{"x", 9, 4}, {"t", -1, 4}, {"n", 2, -1}}, 0, ""},
        {"empty blobs", 2, noLabels, {{"b", 1, 0}, {"d", 3, 0}}, 0, ""},
        {"version 1 without rows", 1, noLabels, {{"w", 1, 8}}, 0, ""},
        {"version-1 packed words: enough of them", 1, labelsOf(9), {{"w", 1, 8}}, 9, ""},
        {"version-1 packed words: too few",
         1,
         labelsOf(33),
         {{"w", 1, 4}},
         -1,
         "row_data holds 33 rows but column \"w\" holds at most 32"},
        {"version 2: floats in a double column", 2, labelsOf(9), {{"d", 3, 36}}, 9, ""},
        {"version 2: floats in a boolean column", 2, labelsOf(9), {{"b", 1, 36}}, 9, ""},
        {"version 3: no floats in a double column",
         3,
         labelsOf(9),
         {{"d", 3, 36}},
         -1,
         "row_data holds 9 rows but column \"d\" holds 36 bytes, not a whole number of rows"},
        {"ids with a gap", 3, {9, true, 1, 10}, {}, -1, "row_data ids run from 1 to 10, not 1 to 9"},
        {"ids that are no integers", 1, {1, false, 0, 0}, {}, -1, "row_data holds 1 row whose ids are not 1 to 1"},
        {"columns of two counts",
         3,
         noLabels,
         {{"a", 2, 36}, {"b", 4, 40}},
         -1,
         "column \"a\" holds 9 but column \"b\" holds 10"},
        {"a column of no whole rows first",
         3,
         noLabels,
         {{"a", 2, 37}, {"b", 4, 40}},
         -1,
         "column \"a\" holds 37 bytes, not a whole number of rows"},
        {"only packed columns",
         3,
         noLabels,
         {{"b", 1, 2}, {"s", 21, 3}},
         -1,
         "row_data holds no rows and no column tells the row count exactly: column \"b\" holds 9 to 16"},
        {"version 2: doubles or floats, told by another column", 2, noLabels, {{"d", 3, 72}, {"i", 2, 72}}, 18, ""},
        {"version 2: doubles or floats, told by nothing",
         2,
         noLabels,
         {{"d", 3, 72}, {"x", 9, 8}},
         -1,
         "column \"d\" holds 9 or 18, and no other column tells which"},
        {"labels past 2^31 - 1",
         3,
         labelsOf(2147483648LL),
         {},
         -1,
         "row_data holds 2147483648 rows, more than a dataset can hold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so passes starts at 0 and the limit of two holds per call.
        Source source;
        source.columns = c.columns;
        ColumnSource columns = {&source, rewind, next};
        RowCount count;
        RowCountOutcome outcome = countRows(c.version, c.labels, columns, &count);
        if (c.rows >= 0) {
            EXPECT_EQ(outcome, rowCountTold) << count.message;
            EXPECT_EQ(count.rows, c.rows);
        } else {
            EXPECT_EQ(outcome, rowCountRefused);
            EXPECT_STREQ(count.message, c.message);
        }
        // Two passes over col_data at most.
        EXPECT_LE(source.passes, 2);
    }
}

TEST(RowCountRule, LayoutAtACount)
{
    // 72 bytes are 9 doubles of 8 bytes or, in version 2 only, 18 floats of 4. Ten rows would need
    // 80 or 40 bytes, so no layout fits.
    const ColumnFacts doubles = {true, 3, true, 72, "d", 1};
    EXPECT_EQ(columnLayout(2, doubles, 9), columnLayoutOwn);
    EXPECT_EQ(columnLayout(2, doubles, 18), columnLayoutFloats);
    EXPECT_EQ(columnLayout(3, doubles, 18), columnLayoutNone);
    EXPECT_EQ(columnLayout(2, doubles, 10), columnLayoutNone);
    // A type the rule does not know gives "untold" rather than "none", even though 72 divides
    // evenly by 9.
    const ColumnFacts unknown = {true, 6, true, 72, "u", 1};
    EXPECT_EQ(columnLayout(3, unknown, 9), columnLayoutUntold);
}
