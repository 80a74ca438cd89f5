#include "common/writing/reopen.h"

#include <stdlib.h>

#include "common/rules/schema_rule.h"
#include "common/writing/sqlite_support.h"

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

int readLabelRows(sqlite3 *db, LabelRows *labels)
{
    // Apart, each is quick: COUNT(*) counts b-tree cells, MIN and MAX of the
    // key look at one end. Together they would read every row.
    const char *const sql[] = {"SELECT COUNT(*) FROM row_data;", "SELECT MIN(id) FROM row_data;",
                               "SELECT MAX(id) FROM row_data;"};
    int64_t *targets[] = {&labels->count, &labels->minimumId, &labels->maximumId};
    labels->idsAreIntegers = true;
    for (int i = 0; i < 3; ++i) {
        Statement query;
        int rc = query.prepare(db, sql[i]);
        if (rc == SQLITE_OK) rc = sqlite3_step(query);
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        *targets[i] = sqlite3_column_int64(query, 0);
        if (i > 0 && sqlite3_column_type(query, 0) != SQLITE_INTEGER) labels->idsAreIntegers = false;
    }
    return SQLITE_OK;
}

namespace {

// col_data in id order, as the writers' row count rule reads it: a NULL is
// 0 bytes, another value as many as its bytes. length() of a blob reads no
// blob content.
const char *const columnFactsQuery = "SELECT name, type, typeof(data) = 'blob', "
                                     "CASE typeof(data) WHEN 'blob' THEN length(data) WHEN 'null' THEN 0 "
                                     "ELSE length(CAST(data AS BLOB)) END "
                                     "FROM col_data ORDER BY id;";

int rewindColumns(void *context)
{
    return sqlite3_reset(static_cast<sqlite3_stmt *>(context));
}

int nextColumn(void *context, ColumnFacts *column)
{
    sqlite3_stmt *stmt = static_cast<sqlite3_stmt *>(context);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) return rc;
    column->name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    column->nameLength = static_cast<size_t>(sqlite3_column_bytes(stmt, 0));
    column->typeIsInteger = sqlite3_column_type(stmt, 1) == SQLITE_INTEGER;
    column->type = sqlite3_column_int64(stmt, 1);
    column->dataIsBlob = sqlite3_column_int(stmt, 2) != 0;
    column->length = sqlite3_column_int64(stmt, 3);
    return SQLITE_ROW;
}

} // namespace

int readRowCount(sqlite3 *db, int version, const LabelRows &labels, Reporter report, int32_t *rowCount)
{
    // Version 3 takes "SELECT MAX(id) FROM row_data;" (0 when empty),
    // version 2 "SELECT COUNT(*) FROM row_data;": nothing else.
    const int64_t rows = version == 3 ? (labels.count > 0 ? labels.maximumId : 0) : labels.count;
    Statement columns;
    if (columns.prepare(db, columnFactsQuery) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    ColumnSource source = {columns.stmt, rewindColumns, nextColumn};
    RowCount count;
    switch (checkRowsAt(version, labels, rows, source, &count)) {
        case rowCountTold:
            *rowCount = static_cast<int32_t>(count.rows);
            return 1;
        case rowCountRefused:
            report(count.message);
            return 0;
        default:
            report(sqlite3_errmsg(db));
            return 0;
    }
}

int readReopenState(sqlite3 *db, Reporter report, const ReopenQueries &queries, int32_t *rowCount,
                    MD5Context **columnNameDigest, MD5Context **rowLabelDigest)
{
    // Nothing reads a row before the schema is known to evaluate nothing.
    if (!schemaAllowsReopen(db, queries.version, report)) return 0;
    LabelRows labels;
    if (readLabelRows(db, &labels) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    unsigned char columnSeed[16];
    unsigned char rowSeed[16];
    StoredDigest found = readStoredDigest(db, report, queries.columnDigest, columnSeed);
    if (found == storedDigestFound) found = readStoredDigest(db, report, queries.rowDigest, rowSeed);
    // Every writer reads rowCount values from the host's arrays: the count
    // is row_data's, and refused where the file's own columns fall short.
    return found == storedDigestFound && readRowCount(db, queries.version, labels, report, rowCount) &&
           (*columnNameDigest = newDigest(columnSeed, report)) != nullptr &&
           (*rowLabelDigest = newDigest(rowSeed, report)) != nullptr;
}
