#include "common/reopen.h"

#include <stdlib.h>

#include "common/sqlite_support.h"

MD5Context *newDigest(const unsigned char *seed, Reporter report)
{
    MD5Context *digest = static_cast<MD5Context *>(malloc(sizeof(MD5Context)));
    if (digest == nullptr) {
        report(sqlite3_errstr(SQLITE_NOMEM));
        return nullptr;
    }
    if (seed != nullptr) {
        MD5InitWithDigest(digest, seed);
    } else {
        MD5Init(digest);
    }
    return digest;
}

StoredDigest readStoredDigest(sqlite3 *db, Reporter report, const char *sql, unsigned char *digest)
{
    Statement query;
    if (query.prepare(db, sql) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return storedDigestFailed;
    }
    int found = 0;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        // The text is valid only while the row is current.
        found = readDigestText(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)), digest);
    }
    if (rc != SQLITE_DONE) {
        report(sqlite3_errmsg(db));
        return storedDigestFailed;
    }
    return found ? storedDigestFound : storedDigestMissing;
}

int readRowCount(sqlite3 *db, Reporter report, const char *sql, int32_t *rowCount)
{
    Statement count;
    if (count.prepare(db, sql) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    sqlite3_int64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(count)) == SQLITE_ROW) rows = sqlite3_column_int64(count, 0);
    if (rc != SQLITE_DONE) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    if (rows < 0 || rows > INT32_MAX) {
        report(sqlite3_errstr(SQLITE_CORRUPT));
        return 0;
    }
    *rowCount = static_cast<int32_t>(rows);
    return 1;
}
