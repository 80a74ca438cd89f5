#include "common/writing/column_insert.h"

#include <stdlib.h>
#include <string.h>

#include "common/writing/held_pages.h"
#include "common/writing/values.h"

int columnArraysPresent(const ColumnInsert &column)
{
    if (column.data == nullptr && column.length > 0) return 0;
    if (column.list == blobStringList || column.list == textStringList) {
        return textsPresent(column.strings, column.stringCount);
    }
    return 1;
}

namespace {

int bindStringList(sqlite3_stmt *insert, int index, const ColumnInsert &column)
{
    if (column.list == nullStringList) return sqlite3_bind_null(insert, index);
    int64_t length = 0;
    char *list = packStringList(column.strings, column.stringCount, &length);
    if (list == nullptr) return ownAllocationFailed;
    // SQLite owns the list from here on, also when the bind fails.
    return column.list == textStringList ? bindTextOwned(insert, index, list, length)
                                         : bindBlobOwned(insert, index, list, length);
}

// Past this many bytes a column's data go into a zero-filled row through
// incremental blob I/O: bound as a blob, SQLite would first build the whole
// record in memory, a second copy of the column.
const int64_t largeColumnBytes = int64_t{32} << 20;

int runSql(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Whether writing the data into a zero-filled row gives the row the direct
// insert gives. A CHECK or a partial index would judge the zeros, and a
// generated column would be computed from them, so that the bytes written
// afterwards would pass unseen; indexes on the data SQLite's blob I/O
// refuses by itself. A word "check" anywhere in the declaration, or a schema
// that cannot be read, sends the column the direct way: that costs memory,
// never a different file.
bool zeroFilledRowIsSound(sqlite3 *db)
{
    Statement probe;
    if (probe.prepare(db, "SELECT EXISTS (SELECT 1 FROM pragma_table_xinfo('col_data', 'main') WHERE hidden IN (2, 3))"
                          " OR EXISTS (SELECT 1 FROM pragma_index_list('col_data', 'main') WHERE partial)"
                          " OR EXISTS (SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = 'col_data'"
                          " COLLATE NOCASE AND sql LIKE '%check%');") != SQLITE_OK ||
        sqlite3_step(probe) != SQLITE_ROW) {
        return false;
    }
    return sqlite3_column_int(probe, 0) == 0;
}

enum LargeInsert { largeStored, largeFailed, largeGoesDirect };

// The held pages of one large insert (common/writing/held_pages.h). A way out that
// does not end them writes what they hold.
struct HeldPages {
    sqlite3 *db;
    bool active;
    explicit HeldPages(sqlite3 *d) : db(d), active(startHoldingPages(d) != 0) {}
    HeldPages(const HeldPages &) = delete;
    HeldPages &operator=(const HeldPages &) = delete;
    ~HeldPages() { end(writeHeldPages); }
    int end(HeldPagesEnd how)
    {
        if (!active) return SQLITE_OK;
        active = false;
        return finishHeldPages(db, how);
    }
};

// Steps the insert with a zero blob of the data's length, then writes the
// data into the new row, all inside a savepoint, so that nothing of a write
// that does not go through stays. Where the zero-filled row could not take
// the data as planned (the insert added no row, a constraint judged the
// zeros, SQLite will not open the blob), the savepoint is rolled back and
// the column goes the direct way, which then decides the outcome and its
// message. Other failures (a full disk, an I/O error) are the direct
// insert's too: reported once, with SQLite's message, giving largeFailed.
// The statement is reset on every path.
//
// The zero-filled pages are held back while the row goes in, and the cache
// is flushed before the holding stops, so that none of them reaches the file
// as zeros; once the data are in, the cache is flushed again, so that every
// page of the column is written, and a failure met, within this call.
LargeInsert insertLargeData(sqlite3_stmt *insert, int index, const ColumnInsert &column, Reporter report)
{
    sqlite3 *db = sqlite3_db_handle(insert);
    if (!zeroFilledRowIsSound(db)) return largeGoesDirect;
    const bool inRun = sqlite3_get_autocommit(db) == 0;
    if (runSql(db, "SAVEPOINT strov_large_column;") != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return largeFailed;
    }
    bool goDirect = false;
    HeldPages held(db);
    int rc = sqlite3_bind_zeroblob64(insert, index, static_cast<sqlite3_uint64>(column.length));
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(insert);
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
            // An insert its conflict clause ignored added nothing, and the
            // last rowid is then another row's.
            goDirect = sqlite3_changes(db) != 1;
        } else if ((rc & 0xff) == SQLITE_CONSTRAINT) {
            goDirect = true;
        }
    }
    // SQLite's message is the statement's; a flush has only its result.
    const char *flushFailure = nullptr;
    if (rc == SQLITE_OK && !goDirect && held.active) {
        rc = sqlite3_db_cacheflush(db);
        if (rc != SQLITE_OK) flushFailure = sqlite3_errstr(rc);
    }
    stopHoldingPages(db);
    sqlite3_blob *blob = nullptr;
    if (rc == SQLITE_OK && !goDirect) {
        goDirect =
            sqlite3_blob_open(db, "main", "col_data", "data", sqlite3_last_insert_rowid(db), 1, &blob) != SQLITE_OK;
    }
    const int chunk = 64 << 20;
    const char *data = static_cast<const char *>(column.data);
    for (int64_t at = 0; rc == SQLITE_OK && !goDirect && at < column.length; at += chunk) {
        int n = column.length - at < chunk ? static_cast<int>(column.length - at) : chunk;
        rc = sqlite3_blob_write(blob, data + at, n, static_cast<int>(at));
    }
    if (rc != SQLITE_OK && !goDirect) report(flushFailure != nullptr ? flushFailure : sqlite3_errmsg(db));
    int closed = sqlite3_blob_close(blob);
    if (rc == SQLITE_OK && !goDirect && closed != SQLITE_OK) {
        rc = closed;
        report(sqlite3_errmsg(db));
    }
    sqlite3_reset(insert);
    if (rc == SQLITE_OK && !goDirect) {
        rc = held.end(writeCachedPages);
        if (rc != SQLITE_OK) report(sqlite3_errstr(rc));
    }
    if (rc == SQLITE_OK && !goDirect) {
        if (runSql(db, "RELEASE strov_large_column;") == SQLITE_OK) return largeStored;
        report(sqlite3_errmsg(db));
    }
    // Gone already when SQLite rolled the whole transaction back.
    int undone = runSql(db, "ROLLBACK TO strov_large_column;");
    if (undone == SQLITE_OK) undone = runSql(db, "RELEASE strov_large_column;");
    // Rolled back, the row's pages lie past the database's.
    if (undone == SQLITE_OK || sqlite3_get_autocommit(db)) held.end(forgetHeldPages);
    if (!goDirect) return largeFailed;
    // The direct insert only goes into the run it would have gone into.
    if (undone != SQLITE_OK || (sqlite3_get_autocommit(db) == 0) != inRun) {
        report(sqlite3_errmsg(db));
        return largeFailed;
    }
    return largeGoesDirect;
}

} // namespace

int insertColumn(sqlite3_stmt *insert, const ColumnInsert &column, int32_t nativeByteOrder, Reporter report)
{
    ResetOnExit reset(insert);
    int index = 1;
    int rc = sqlite3_bind_text(insert, index++, column.name, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(insert, index++, column.type);
    if (rc == SQLITE_OK && column.withFormat) rc = sqlite3_bind_int(insert, index++, column.format);
    if (rc == SQLITE_OK && column.list != noStringList) rc = bindStringList(insert, index++, column);
    if (rc == SQLITE_OK && nativeByteOrder && column.length > largeColumnBytes &&
        column.length <= sqlite3_limit(sqlite3_db_handle(insert), SQLITE_LIMIT_LENGTH, -1)) {
        LargeInsert large = insertLargeData(insert, index, column, report);
        if (large != largeGoesDirect) return large == largeStored ? 1 : 0;
    }
    if (rc == SQLITE_OK) {
        rc = bindColumnData(insert, index, column.data, column.length, column.elementSize, nativeByteOrder);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    if (rc == SQLITE_OK) return 1;
    report(failureMessage(sqlite3_db_handle(insert), rc));
    return 0;
}

int applyColumnProperties(sqlite3 *db, const ColumnProperties &properties, const char *const *values, Reporter report)
{
    if (values == nullptr) return 1;
    for (int32_t i = 0; i < properties.count; i++) {
        if (properties.skipNullValues && values[i] == nullptr) continue;
        // The writer has just inserted the row with the largest id.
        SqlText sql(sqlite3_mprintf(properties.updateFormat, properties.names[i]));
        if (sql.text == nullptr) {
            report(sqlite3_errstr(SQLITE_NOMEM));
            return 0;
        }
        // The value is copied into the row during the step, and the statement
        // is finalized before the host's text could change.
        Statement update;
        if (update.prepare(db, sql) != SQLITE_OK ||
            sqlite3_bind_text(update, 1, values[i], -1, SQLITE_STATIC) != SQLITE_OK ||
            sqlite3_step(update) != SQLITE_DONE || update.finalize() != SQLITE_OK) {
            report(sqlite3_errmsg(db));
            return 0;
        }
    }
    return 1;
}

void releaseNames(char **names, int32_t count)
{
    for (int32_t i = 0; i < count; i++) free(names[i]);
    free(names);
}

char **copyNames(const char *const *names, int32_t count, int *copied)
{
    *copied = 1;
    if (count <= 0) return nullptr;
    char **copies = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (copies == nullptr) {
        *copied = 0;
        return nullptr;
    }
    for (int32_t i = 0; i < count; i++) {
        size_t size = strlen(names[i]) + 1;
        copies[i] = static_cast<char *>(malloc(size));
        if (copies[i] == nullptr) {
            releaseNames(copies, i);
            *copied = 0;
            return nullptr;
        }
        memcpy(copies[i], names[i], size);
    }
    return copies;
}
