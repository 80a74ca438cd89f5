#ifndef STROV_COMMON_REOPEN_H
#define STROV_COMMON_REOPEN_H

/* What reopening a file reads back: its row count and its stored digests,
   from which a handle's running name digests resume. */

#include <sqlite3.h>

#include <stdint.h>

#include "common/md5.h"

/* A digest started from the initial values, or from seed (16 bytes) when it
   is not null; null when it cannot be allocated. Released with free(). */
MD5Context *newDigest(const unsigned char *seed);

enum StoredDigest { storedDigestFailed, storedDigestMissing, storedDigestFound };

/* Runs a query whose rows hold stored digest texts; the last row counts. A
   NULL or a text that is not 32 hexadecimal digits counts as missing. On
   storedDigestFailed the connection's message says why. */
StoredDigest readStoredDigest(sqlite3 *db, const char *sql, unsigned char *digest);

enum RowCount { rowCountFailed, rowCountOutOfRange, rowCountRead };

/* Runs a query whose one row holds the row count (NULL reads as 0). On
   rowCountFailed the connection's message says why; rowCountOutOfRange is a
   count outside 0 to 2^31 - 1, which no dataset file holds. The statement is
   finalized before it returns, so the connection can be closed at once. */
RowCount readRowCount(sqlite3 *db, const char *sql, int32_t *rowCount);

#endif
