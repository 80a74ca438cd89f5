#ifndef STROV_COMMON_ROW_COUNT_RULE_H
#define STROV_COMMON_ROW_COUNT_RULE_H

/* How many rows a dataset file holds: the one rule that every reopen and the
   reader apply, so that the N a reopen takes is the row count the reader
   reports, and a file that does not tell one N is refused by both.

   The evidence. The rows of row_data: when it holds any (and always in
   version 1, whose start inserts all N), their ids must run from 1 to their
   count without a gap, and that count is N. Each column of a kind its
   version knows whose data is a BLOB holds N rows when the blob has the
   length its kind needs for N rows: 4N bytes (int32, float, string codes),
   8N (double), N (version 1's booleans of a byte each), ceil(N/8) (bit-packed
   booleans), ceil(N/4) (Str4, whatever its format); version 1's packed
   boolean words, whose count the host chose, need only whole 32-bit words,
   at least ceil(N/32) of them. In version 2 any column may hold 4N bytes
   instead, since updateFloatColumn gives a column one float per row, and is
   then read as floats. A column of another type code, or whose data is not
   a BLOB, tells nothing: reading it fails by itself.

   The rule. N is the one count that row_data and every column agree on.
   With rows in row_data, N is their count and every column must hold N
   rows. Without, the columns alone tell N: the first column whose length
   gives its rows exactly (every kind but the bit-packed, 2-bit and packed
   word ones, which give them only to within 8, 4 or 32 rows; and any
   empty blob) gives one count (two for a version-2 column that may hold
   doubles or floats), and exactly one of them must be held by every other
   column. A file with neither rows in row_data nor a column that tells
   anything has 0 rows. Anything else (a gap in the ids, a column of another
   count, columns that tell N only within a range, N above 2^31 - 1) tells no
   N, and the message names what disagrees, e.g.
   `row_data holds 6 rows but column "a" holds 3`.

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

/* One row of col_data as the rule looks at it. */
struct ColumnFacts {
    bool typeIsInteger;
    int64_t type;
    bool dataIsBlob;
    int64_t length; /* bytes of the data blob */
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
};

RowCountOutcome countRows(int version, const LabelRows &labels, const ColumnSource &columns, RowCount *count);

#endif
