#include "common/writing/label_rows.h"

#include <string.h>

#include "common/writing/label_table.h"
#include "common/writing/sqlite_support.h"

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

int runSql(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

/* The one integer a query gives, or -1. */
sqlite3_int64 integerOf(sqlite3 *db, const char *sql, sqlite3_int64 bound)
{
    Statement query;
    if (query.prepare(db, sql) != SQLITE_OK || sqlite3_bind_int64(query, 1, bound) != SQLITE_OK ||
        sqlite3_step(query) != SQLITE_ROW) {
        return -1;
    }
    return sqlite3_column_int64(query, 0);
}

enum AllAtOnce {
    allStored,   /* every label is stored */
    allFailed,   /* reported; labels 0 to passed - 1 are stored */
    allReplayed, /* no label is stored: they go in one by one */
};

/* Every label through one statement over the host's array, inside a
   savepoint. A failing statement may keep the rows it stored before the
   failing one or lose them (SQLite undoes a statement only where it expects
   a constraint to stop it): kept, they are what a row-by-row insert leaves,
   and the failure is reported as its own; else the savepoint undoes what is
   left and the rows go in one by one. */
AllAtOnce insertAll(sqlite3 *db, LabelSource *source, void (*report)(const char *))
{
    Statement all;
    int rc = all.prepare(db, "INSERT INTO row_data (label) SELECT label FROM strov_label_rows(?1);");
    if (rc == SQLITE_OK) rc = sqlite3_bind_pointer(all, 1, source, labelSourceType, nullptr);
    // The rows the statement stores have keys above every key there is now.
    const sqlite3_int64 lastKey =
        rc == SQLITE_OK ? integerOf(db, "SELECT COALESCE(MAX(rowid), ?1) FROM row_data;", 0) : -1;
    if (lastKey >= 0) rc = runSql(db, "SAVEPOINT strov_labels;");
    // Even a query may spill the cache and lose the run; rows stored now
    // would each be committed by itself.
    if (sqlite3_get_autocommit(db)) {
        report(sqlite3_errmsg(db));
        return allFailed;
    }
    if (lastKey < 0) return allReplayed;
    if (rc != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return allFailed;
    }
    if (sqlite3_step(all) == SQLITE_DONE) {
        sqlite3_reset(all);
        if (runSql(db, "RELEASE strov_labels;") == SQLITE_OK) return allStored;
        // A release that fails leaves nothing to keep.
        source->passed = 0;
    }
    // Without the run, SQLite has rolled it back, savepoint and all.
    if (sqlite3_get_autocommit(db)) {
        report(sqlite3_errmsg(db));
        source->passed = 0;
        return allFailed;
    }
    // SQLite keeps its message within the length limit, which may be lower
    // than the message; the text of the code then stands for it.
    const char *failure = sqlite3_errmsg(db);
    SqlText message(sqlite3_mprintf("%s", *failure != '\0' ? failure : sqlite3_errstr(sqlite3_errcode(db))));
    sqlite3_reset(all);
    bool kept = source->passed > 0 &&
                integerOf(db, "SELECT COUNT(*) FROM row_data WHERE rowid > ?1;", lastKey) == source->passed;
    if (kept && message.text != nullptr && runSql(db, "RELEASE strov_labels;") == SQLITE_OK) {
        report(message);
        return allFailed;
    }
    if (runSql(db, "ROLLBACK TO strov_labels;") != SQLITE_OK || runSql(db, "RELEASE strov_labels;") != SQLITE_OK ||
        sqlite3_get_autocommit(db)) {
        report(message.text != nullptr ? message.text : sqlite3_errmsg(db));
        source->passed = 0;
        return allFailed;
    }
    return allReplayed;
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
    // A callback may call back into the library, which needs no statement of
    // ours running then: with one, each label is its own statement.
    if (progress == nullptr && count > 0) {
        LabelSource source = labelSource(labels, count, *digest, *width);
        AllAtOnce outcome = insertAll(db, &source, report);
        if (outcome != allReplayed) {
            storedLabelsDigest(source, digest, width);
            if (outcome == allFailed) return labelRowsFailed;
            if (single.finalize() != SQLITE_OK) {
                report(sqlite3_errmsg(db));
                return labelRowsFailed;
            }
            return labelRowsStored;
        }
    }
    for (int32_t i = 0; i < count; i++) {
        int64_t length = static_cast<int64_t>(strlen(labels[i]));
        if (!insertOne(db, single, labels[i], length, report)) return labelRowsFailed;
        stored(digest, width, labels[i], length);
        // Nothing of label i is read after this: the host may change or
        // release it, and call into the library, no statement of ours
        // running.
        if (progress != nullptr && progress(i) == 0) return labelRowsStopped;
    }
    if (single.finalize() != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return labelRowsFailed;
    }
    return labelRowsStored;
}
