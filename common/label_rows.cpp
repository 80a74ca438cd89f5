#include "common/label_rows.h"

#include <string.h>

#include "common/sqlite_support.h"

namespace {

/* One label through the one-row insert; 0 after reporting a failure. */
int insertOne(sqlite3 *db, sqlite3_stmt *single, const char *label, int64_t length, void (*report)(const char *))
{
    // SQLite copies the label into the row during the step; the binding is
    // cleared before the host's text could change.
    int ok = sqlite3_bind_text64(single, 1, label, static_cast<sqlite3_uint64>(length), SQLITE_STATIC, SQLITE_UTF8) ==
                 SQLITE_OK &&
             sqlite3_step(single) == SQLITE_DONE;
    if (!ok) report(sqlite3_errmsg(db));
    sqlite3_reset(single);
    sqlite3_clear_bindings(single);
    return ok;
}

void stored(MD5Context *digest, int64_t *width, const char *label, int64_t length)
{
    md5UpdateBytes(digest, label, length);
    if (length > *width) *width = length;
}

} // namespace

LabelRowsResult insertLabelRows(sqlite3 *db, const char *const *labels, int32_t count, MD5Context *digest,
                                int64_t *width, int32_t (*progress)(int32_t), void (*report)(const char *))
{
    Statement single;
    if (single.prepare(db, "INSERT INTO row_data (label) VALUES ( ? );") != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return labelRowsFailed;
    }
    int32_t i = 0;
    Statement batch;
    if (progress == nullptr && count >= labelBatchRows) {
        // Built in place: nothing here may allocate through what throws.
        static const char head[] = "INSERT INTO row_data (label) VALUES ( ? )", more[] = ",( ? )";
        char sql[sizeof head + (labelBatchRows - 1) * (sizeof more - 1) + 1];
        char *end = sql;
        memcpy(end, head, sizeof head - 1);
        end += sizeof head - 1;
        for (int k = 1; k < labelBatchRows; k++, end += sizeof more - 1) memcpy(end, more, sizeof more - 1);
        memcpy(end, ";", 2);
        if (batch.prepare(db, sql) != SQLITE_OK) {
            report(sqlite3_errmsg(db));
            return labelRowsFailed;
        }
    }
    int64_t lengths[labelBatchRows];
    while (batch.stmt != nullptr && count - i >= labelBatchRows) {
        int ok = 1;
        for (int k = 0; ok && k < labelBatchRows; k++) {
            lengths[k] = static_cast<int64_t>(strlen(labels[i + k]));
            ok = sqlite3_bind_text64(batch, k + 1, labels[i + k], static_cast<sqlite3_uint64>(lengths[k]),
                                     SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
        }
        ok = ok && sqlite3_step(batch) == SQLITE_DONE;
        sqlite3_reset(batch);
        sqlite3_clear_bindings(batch);
        if (ok) {
            for (int k = 0; k < labelBatchRows; k++) stored(digest, width, labels[i + k], lengths[k]);
            i += labelBatchRows;
            continue;
        }
        // A failed multi-row insert leaves none of its rows: SQLite undoes the
        // statement, or the whole transaction after an I/O error. In an open
        // transaction the batch is replayed row by row to find the failing
        // row; without one, a row-by-row insert would have lost the run the
        // same way, and SQLite's message says why.
        if (sqlite3_get_autocommit(db)) {
            report(sqlite3_errmsg(db));
            return labelRowsFailed;
        }
        for (int k = 0; k < labelBatchRows; k++, i++) {
            if (!insertOne(db, single, labels[i], lengths[k], report)) return labelRowsFailed;
            stored(digest, width, labels[i], lengths[k]);
        }
    }
    for (; i < count; i++) {
        int64_t length = static_cast<int64_t>(strlen(labels[i]));
        if (!insertOne(db, single, labels[i], length, report)) return labelRowsFailed;
        stored(digest, width, labels[i], length);
        if (progress != nullptr && progress(i) == 0) return labelRowsStopped;
    }
    if (batch.stmt != nullptr && batch.finalize() != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return labelRowsFailed;
    }
    if (single.finalize() != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return labelRowsFailed;
    }
    return labelRowsStored;
}
