#ifndef STROV_COMMON_REOPEN_H
#define STROV_COMMON_REOPEN_H

/* What reopening a file reads back: its row count and its stored digests,
   from which a handle's running name digests resume, once its schema is
   known to hold nothing that would run. */

#include <sqlite3.h>

#include <stdint.h>

#include "common/rules/md5.h"
#include "common/rules/row_count_rule.h"
#include "common/writing/sqlite_support.h"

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

/* Reads what row_data holds, for the row count rule, with its three
   single-value queries; SQLITE_OK or the failing result. */
int readLabelRows(sqlite3 *db, LabelRows *labels);

/* The writers' row count rule (common/rules/row_count_rule.h): N from row_data
   (version 3 its largest id, 0 when empty; version 2 its count), checked
   against the ids and the file's col_data. Gives 1 and N, or reports why N
   is refused (the rule's message, or SQLite's for a failed query) and gives
   0. */
int readRowCount(sqlite3 *db, int version, const LabelRows &labels, Reporter report, int32_t *rowCount);

/* What a version reads back when it reopens a file: its version (the schema
   and row count rules differ by it) and the queries of its two stored
   digests. */
struct ReopenQueries {
    int version;
    const char *columnDigest;
    const char *rowDigest;
};

/* Checks the schema (common/rules/schema_rule.h), reads what row_data holds, then
   the stored column digest and, only when that is found, the row digest;
   then takes the row count the writers' rule gives, and allocates both running
   digests resumed from the stored ones. Gives 1 when all of that succeeds.
   A missing digest gives 0 without a report; every other failure is
   reported once. What was set or allocated before a failure is the
   caller's to release. */
int readReopenState(sqlite3 *db, Reporter report, const ReopenQueries &queries, int32_t *rowCount,
                    MD5Context **columnNameDigest, MD5Context **rowLabelDigest);

#endif
