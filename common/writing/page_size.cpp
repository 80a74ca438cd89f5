#include "common/writing/page_size.h"

#include <stdio.h>
#include <stdlib.h>

#include "common/writing/connection.h"

int32_t newFilePageSize(int, int32_t rowCount)
{
    // Measured on whole datasets of 40 columns and labels: below 10^4 rows
    // larger pages only grow the file; from 10^5 rows on, 64 KiB pages write
    // it in about 0.55 of the time of 4 KiB ones.
    if (rowCount >= 100000) return 65536;
    if (rowCount >= 10000) return 16384;
    return 4096;
}

namespace {

// The single integer a pragma gives, or 0 and the failing result.
int pragmaValue(sqlite3 *db, const char *sql, int64_t *value)
{
    Statement query;
    int rc = query.prepare(db, sql);
    if (rc == SQLITE_OK) rc = sqlite3_step(query);
    if (rc != SQLITE_ROW) return 0;
    *value = sqlite3_column_int64(query, 0);
    return 1;
}

} // namespace

int setNewFilePageSize(sqlite3 *db, int version, int32_t rowCount, Reporter report)
{
    char sql[48];
    snprintf(sql, sizeof sql, "PRAGMA page_size=%d;", static_cast<int>(newFilePageSize(version, rowCount)));
    if (!execute(db, sql, report)) return 0;
    // SQLite keeps the number of pages its cache had room for at the old
    // size; the cache size set again is counted at the new one.
    int64_t cacheSize = 0;
    if (!pragmaValue(db, "PRAGMA cache_size;", &cacheSize)) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    snprintf(sql, sizeof sql, "PRAGMA cache_size=%lld;", static_cast<long long>(cacheSize));
    return execute(db, sql, report);
}

int capPageCache(sqlite3 *db, int64_t bytes, Reporter report)
{
    int64_t pageSize = 0, cacheSize = 0;
    if (!pragmaValue(db, "PRAGMA page_size;", &pageSize) || !pragmaValue(db, "PRAGMA cache_size;", &cacheSize) ||
        pageSize <= 0) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    // A positive cache size counts pages, a negative one KiB.
    int64_t cached = cacheSize >= 0 ? cacheSize * pageSize : -cacheSize * 1024;
    if (cached <= bytes) return 1;
    char sql[48];
    snprintf(sql, sizeof sql, "PRAGMA cache_size=%lld;", static_cast<long long>(bytes / pageSize));
    return execute(db, sql, report);
}
