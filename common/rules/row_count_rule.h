#ifndef STROV_COMMON_ROW_COUNT_RULE_H
#define STROV_COMMON_ROW_COUNT_RULE_H

/* How many rows a dataset file holds, in two rules: the writers' and the
   reader's.

   The evidence. The rows of row_data: when it holds any (and always in
   version 1, whose start inserts all N), their ids must run from 1 to their
   count without a gap. Each column of a kind its version knows whose data
   is a BLOB holds N rows when the blob has the length its kind needs for N
   rows (common/rules/format_kinds.h): 4N bytes (int32, float, string codes), 8N (double), N (version 1's
   booleans of a byte each), ceil(N/8) (bit-packed booleans), ceil(N/4)
   (Str4, whatever its format); version 1's packed boolean words, whose count
   the host chose, need only whole 32-bit words, at least ceil(N/32) of them.
   In version 2 any column may hold 4N bytes instead, since updateFloatColumn
   gives a column one float per row, and is then read as floats.

   The writers' rule (checkRowsAt). A reopen takes N from row_data alone:
   version 3 "SELECT MAX(id) FROM row_data;" (0 when it is empty), version 2
   "SELECT COUNT(*) FROM row_data;". A file whose row_data holds rows with
   ids other than 1 to N, or a column shorter than its kind needs for N rows
   (version 2's doubles may hold 4N bytes), is refused: the count would not
   be the file's. A file without labels reopens with N = 0, whatever its
   columns hold.

   The reader's rule (countRows). With rows in row_data, N is their count
   (ids 1 to N, or the file is refused); columns that do not hold N rows are
   faults of those columns alone. Without, the first column in id order
   gives N: exactly when its length gives its rows exactly (every kind but
   the bit-packed and 2-bit ones, and any empty blob); a bit-packed or 2-bit
   column gives them only within 8 or 4 rows, a range that the packed
   columns after it narrow (where they overlap it) and the first later exact
   count within it fixes; with none, N is the top of the range. A version-2
   double column's length gives two counts, of doubles and of floats:
   doubles, unless more of the columns hold the count of floats. Columns
   that disagree with the ones before them tell nothing; their reads fail.
   A file without a column of a known kind has 0 rows. Where N was chosen
   among counts the file allows, note says so. A count above 2^31 - 1 is
   refused.

   Nothing here allocates or throws: the writers compile it in. */

#include <stddef.h>
#include <stdint.h>

/* What row_data holds: the results of "SELECT COUNT(*) FROM row_data;",
   "SELECT MIN(id) FROM row_data;" and "SELECT MAX(id) FROM row_data;", run
   apart (each alone reads one b-tree end or counts cells; together they
   would read every row). */
struct LabelRows {
    int64_t count;
    bool idsAreIntegers; /* MIN and MAX are integers (not NULL, text, ...) */
    int64_t minimumId;
    int64_t maximumId;
};

/* One row of col_data as the rules look at it. */
struct ColumnFacts {
    bool typeIsInteger;
    int64_t type;
    bool dataIsBlob;
    int64_t length; /* bytes of the data */
    const char *name;
    size_t nameLength;
};

/* How a column's blob holds N rows. */
enum ColumnLayout {
    columnLayoutNone,   /* it does not hold N rows */
    columnLayoutOwn,    /* as its kind lays them out */
    columnLayoutFloats, /* version 2: one float per row, from updateFloatColumn */
    columnLayoutUntold, /* a kind the version does not know, or data that is no BLOB */
};
ColumnLayout columnLayout(int version, const ColumnFacts &column, int64_t rows);

/* The columns of col_data in id order, read twice at most. */
struct ColumnSource {
    void *context;
    /* Back to the first column: SQLITE_OK or the failing result. */
    int (*rewind)(void *context);
    /* The next column into *column (valid until the next call): SQLITE_ROW,
       SQLITE_DONE at the end, or the failing result. */
    int (*next)(void *context, ColumnFacts *column);
};

enum RowCountOutcome {
    rowCountTold,    /* rows holds N */
    rowCountRefused, /* the file tells no N; message says why */
    rowCountFailed,  /* the source failed with result */
};

struct RowCount {
    int64_t rows;
    int result;
    char message[400];
    char note[400]; /* how N was chosen among the counts the file allows; "" when one count */
};

/* The reader's rule. */
RowCountOutcome countRows(int version, const LabelRows &labels, const ColumnSource &columns, RowCount *count);

/* The writers' rule: whether a reopen may take rows, the count row_data
   gives, as N. rowCountTold with count->rows = rows, or refused with why.
   Every column's length counts, whatever its storage class: the source
   gives a NULL as 0 bytes. */
RowCountOutcome checkRowsAt(int version, const LabelRows &labels, int64_t rows, const ColumnSource &columns,
                            RowCount *count);

#endif
