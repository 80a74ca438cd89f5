#include "common/reopen.h"

#include <stdlib.h>

#include "common/sqlite_support.h"

MD5Context *newDigest(const unsigned char *seed)
{
    MD5Context *digest = static_cast<MD5Context *>(malloc(sizeof(MD5Context)));
    if (digest == nullptr) return nullptr;
    if (seed != nullptr) {
        MD5InitWithDigest(digest, seed);
    } else {
        MD5Init(digest);
    }
    return digest;
}

StoredDigest readStoredDigest(sqlite3 *db, const char *sql, unsigned char *digest)
{
    Statement query;
    if (query.prepare(db, sql) != SQLITE_OK) return storedDigestFailed;
    int found = 0;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        // The text is valid only while the row is current.
        found = readDigestText(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)), digest);
    }
    if (rc != SQLITE_DONE) return storedDigestFailed;
    return found ? storedDigestFound : storedDigestMissing;
}

RowCount readRowCount(sqlite3 *db, const char *sql, int32_t *rowCount)
{
    Statement count;
    if (count.prepare(db, sql) != SQLITE_OK) return rowCountFailed;
    sqlite3_int64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(count)) == SQLITE_ROW) rows = sqlite3_column_int64(count, 0);
    if (rc != SQLITE_DONE) return rowCountFailed;
    if (rows < 0 || rows > INT32_MAX) return rowCountOutOfRange;
    *rowCount = static_cast<int32_t>(rows);
    return rowCountRead;
}
