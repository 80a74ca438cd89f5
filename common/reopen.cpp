/*
 * Rebuilds the state a run needs to go on writing to an existing dataset: its row count and two
 * running MD5 digests. The count is read first, then both stored digests, and only a count that
 * matches the row ids and column blobs lets the digest contexts be allocated. Failing SQLite calls
 * and inconsistent counts go to the reporter, and the int functions then return 0.
 */
#include "common/reopen.h"

#include <stdlib.h>

#include "common/sqlite_support.h"

// The context comes from malloc and belongs to the caller, who releases it with free(). A null
// seed starts a fresh digest.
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

// If the query yields several rows, the last one decides both the digest and whether it counts as
// found; no rows at all means missing, not failed.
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
    // The loop also ends on an error, so a digest already read from an earlier row is not accepted
    // unless the query ran to its end.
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
    // Checked before the narrowing cast: 2147483648 would not fit in an int32_t. A query without
    // rows leaves 0, which passes.
    if (rows < 0 || rows > INT32_MAX) {
        report(sqlite3_errstr(SQLITE_CORRUPT));
        return 0;
    }
    *rowCount = static_cast<int32_t>(rows);
    return 1;
}

namespace {

// A column kind the file knows and a data blob shorter than that kind needs
// for ?1 rows (?2 bytes per row for doubles); a NULL blob counts as empty.
const char *const shortColumnQuery =
    "SELECT EXISTS (SELECT 1 FROM col_data WHERE "
    "CASE typeof(data) WHEN 'blob' THEN length(data) WHEN 'null' THEN 0 ELSE length(CAST(data AS BLOB)) END < "
    "CASE type WHEN 1 THEN (?1 + 7) / 8 WHEN 2 THEN 4 * ?1 WHEN 3 THEN ?2 * ?1 WHEN 4 THEN 4 * ?1 "
    "WHEN 5 THEN 4 * ?1 WHEN 21 THEN CASE WHEN format IS 3 THEN 0 ELSE (?1 + 3) / 4 END ELSE 0 END);";

} // namespace

int rowCountAgrees(sqlite3 *db, Reporter report, int32_t rowCount, int doubleBytes)
{
    int agrees = 0;
    {
        Statement ids;
        if (ids.prepare(db, "SELECT COUNT(*), MIN(id), MAX(id) FROM row_data;") != SQLITE_OK) {
            report(sqlite3_errmsg(db));
            return 0;
        }
        int rc = sqlite3_step(ids);
        if (rc != SQLITE_ROW) {
            report(sqlite3_errmsg(db));
            return 0;
        }
        sqlite3_int64 count = sqlite3_column_int64(ids, 0);
        // MIN and MAX are NULL on an empty table, so the id test below could not pass there.
        if (count == 0) {
            agrees = rowCount == 0;
        } else {
            // Distinct integer ids must run from 1 to count without gaps: ids 1, 2, 4 give count 3
            // but maximum 4 and are refused. The type tests come first because
            // sqlite3_column_int64 would convert text to a number.
            agrees = sqlite3_column_type(ids, 1) == SQLITE_INTEGER && sqlite3_column_int64(ids, 1) == 1 &&
                     sqlite3_column_type(ids, 2) == SQLITE_INTEGER && sqlite3_column_int64(ids, 2) == count &&
                     count == rowCount;
        }
    }
    if (agrees) {
        Statement columns;
        if (columns.prepare(db, shortColumnQuery) != SQLITE_OK ||
            sqlite3_bind_int64(columns, 1, rowCount) != SQLITE_OK ||
            sqlite3_bind_int(columns, 2, doubleBytes) != SQLITE_OK || sqlite3_step(columns) != SQLITE_ROW) {
            report(sqlite3_errmsg(db));
            return 0;
        }
        // Longer blobs pass, only short ones count. For 10 rows, type 1 needs (10 + 7) / 8 = 2
        // bytes and type 2 needs 40.
        agrees = sqlite3_column_int(columns, 0) == 0;
    }
    if (!agrees) report(sqlite3_errstr(SQLITE_CORRUPT));
    return agrees;
}

// On a 0 return *rowCount may already be set, and *columnNameDigest too if only the second
// allocation failed; that context is then still the caller's to free.
int readReopenState(sqlite3 *db, Reporter report, const ReopenQueries &queries, int32_t *rowCount,
                    MD5Context **columnNameDigest, MD5Context **rowLabelDigest)
{
    if (!readRowCount(db, report, queries.rowCount, rowCount)) return 0;
    unsigned char columnSeed[16];
    unsigned char rowSeed[16];
    StoredDigest found = readStoredDigest(db, report, queries.columnDigest, columnSeed);
    if (found == storedDigestFound) found = readStoredDigest(db, report, queries.rowDigest, rowSeed);
    // Every writer reads rowCount values from the host's arrays, so the count
    // is taken only from a file that agrees with it.
    return found == storedDigestFound && rowCountAgrees(db, report, *rowCount, queries.doubleBytes) &&
           (*columnNameDigest = newDigest(columnSeed, report)) != nullptr &&
           (*rowLabelDigest = newDigest(rowSeed, report)) != nullptr;
}
