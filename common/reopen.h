#ifndef STROV_COMMON_REOPEN_H
#define STROV_COMMON_REOPEN_H

/* What reopening a file reads back: its row count and its stored digests,
   from which a handle's running name digests resume. */

#include <sqlite3.h>

#include <stdint.h>

#include "common/md5.h"
#include "common/sqlite_support.h"

/* Each routine here passes a failure's message to report once: SQLite's
   message for the connection, or SQLite's text for the failure it stands for. */

/* A digest started from the initial values, or from seed (16 bytes) when it
   is not null; null, reported as out of memory, when it cannot be allocated.
   Released with free(). */
MD5Context *newDigest(const unsigned char *seed, Reporter report);

enum StoredDigest { storedDigestFailed, storedDigestMissing, storedDigestFound };

/* Runs a query whose rows hold stored digest texts; the last row counts. A
   NULL or a text that is not 32 hexadecimal digits counts as missing, which
   is not reported: the file was never ended. */
StoredDigest readStoredDigest(sqlite3 *db, Reporter report, const char *sql, unsigned char *digest);

/* Runs a query whose one row holds the row count (NULL reads as 0); returns 1
   when it is read. A count outside 0 to 2^31 - 1, which no dataset file holds,
   is reported in SQLite's words for a corrupt file. The statement is
   finalized before it returns, so the connection can be closed at once. */
int readRowCount(sqlite3 *db, Reporter report, const char *sql, int32_t *rowCount);

/* Whether the file agrees with the row count read from it, so that no writer
   reads more of a host's arrays than the file's own columns and labels hold:
   the ids of row_data run from 1 to their count without a gap, that count is
   rowCount, and no column of col_data holds a shorter blob than its kind
   needs for rowCount rows (Str4 columns of format 3 aside). doubleBytes is
   what a double column needs per row: 8, or 4 where the library can replace
   any column's data with one float per row. A disagreement is reported in
   SQLite's words for a corrupt file, a failed query with SQLite's message;
   both give 0. */
int rowCountAgrees(sqlite3 *db, Reporter report, int32_t rowCount, int doubleBytes);

/* What a version reads back when it reopens a file: the query of its row
   count, the queries of its two stored digests, and doubleBytes as for
   rowCountAgrees. */
struct ReopenQueries {
    const char *rowCount;
    const char *columnDigest;
    const char *rowDigest;
    int doubleBytes;
};

/* Reads the row count, then the stored column digest and, only when that is
   found, the row digest; takes the count only when the file agrees with it,
   then allocates both running digests resumed from the stored ones. Gives 1
   when all of that succeeds. A missing digest gives 0 without a report;
   every other failure is reported once. What was set or allocated before a
   failure is the caller's to release. */
int readReopenState(sqlite3 *db, Reporter report, const ReopenQueries &queries, int32_t *rowCount,
                    MD5Context **columnNameDigest, MD5Context **rowLabelDigest);

#endif
