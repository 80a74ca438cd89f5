#ifndef STROV_COMMON_STORED_DIGEST_H
#define STROV_COMMON_STORED_DIGEST_H

/* The running name digests of a dataset handle: made on the heap, and resumed
   from the digest text a file stores. */

#include <sqlite3.h>

#include "common/md5.h"

/* A digest started from the initial values, or from seed (16 bytes) when it
   is not null; null when it cannot be allocated. Released with free(). */
MD5Context *newDigest(const unsigned char *seed);

enum StoredDigest { storedDigestFailed, storedDigestMissing, storedDigestFound };

/* Runs a query whose rows hold stored digest texts; the last row counts. A
   NULL or a text that is not 32 hexadecimal digits counts as missing. On
   storedDigestFailed the connection's message says why. */
StoredDigest readStoredDigest(sqlite3 *db, const char *sql, unsigned char *digest);

#endif
