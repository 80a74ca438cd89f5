#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/lockless_vfs.h"
#include "common/md5.h"
#include "common/sqlite_support.h"
#include "common/reopen.h"
#include "strov3/dataset.h"

void reportError(Dataset *dataset)
{
    dataset->errorCallback(sqlite3_errmsg(dataset->db));
}

void reportCode(Dataset *dataset, int code)
{
    dataset->errorCallback(sqlite3_errstr(code));
}

int runIsOpen(Dataset *dataset)
{
    if (!dataset->holdsRun || !sqlite3_get_autocommit(dataset->db)) return 1;
    reportCode(dataset, SQLITE_ABORT);
    return 0;
}

namespace {

const char *const createColData =
    "CREATE TABLE col_data ( id INTEGER PRIMARY KEY, name TEXT, type INT, format INT, string_values BLOB, data BLOB );";
const char *const createRowData = "CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT);";
const char *const createMetaData = "CREATE TABLE meta_data (table_name TEXT, name TEXT, value TEXT, aux BLOB);";

// Runs a fixed statement; reports and returns 0 on failure.
int execute(Dataset *dataset, const char *sql)
{
    if (sqlite3_exec(dataset->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return 1;
    reportError(dataset);
    return 0;
}

int beginRun(Dataset *dataset)
{
    if (!execute(dataset, "BEGIN;")) return 0;
    dataset->holdsRun = 1;
    return 1;
}

// Closing the connection also ends a transaction left open.
void releaseDataset(Dataset *dataset)
{
    sqlite3_finalize(dataset->insertColumn);
    sqlite3_finalize(dataset->insertStringColumn);
    sqlite3_close(dataset->db);
    free(dataset->rowLabelDigest);
    free(dataset->columnNameDigest);
    free(dataset);
}

int prepareColumnInserts(Dataset *dataset)
{
    if (sqlite3_prepare_v2(dataset->db,
                           "INSERT INTO col_data ( name, type, format, data) VALUES ( ?, ?, ?, ? );", -1,
                           &dataset->insertColumn, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(dataset->db,
                           "INSERT INTO col_data ( name, type, format, string_values, data) VALUES ( ?, ?, ?, ?, ? );",
                           -1, &dataset->insertStringColumn, nullptr) != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}


void storeDigest(Dataset *dataset, MD5Context *digest, const char *tableName)
{
    unsigned char bytes[16];
    char text[33];
    MD5Final(bytes, digest);
    formatDigestText(bytes, text);
    setMetaData(dataset, tableName, "field_MD5", text, nullptr, 0, 1);
}

} // namespace

extern "C" {

Dataset *openStrov(const char *path, ErrorCallback onError, int32_t removeFirst)
{
    registerLocklessVfs();
    ErrorCallback callback = onError != nullptr ? onError : printSqliteError;
    if (path == nullptr) {
        callback(sqlite3_errstr(SQLITE_MISUSE));
        return nullptr;
    }
    Dataset *dataset = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
    if (dataset == nullptr) {
        if (onError != nullptr) onError(sqlite3_errstr(SQLITE_NOMEM));
        return nullptr;
    }
    dataset->nativeByteOrder = 1;
    dataset->errorCallback = callback;
    // A directory at the path is not the host's old dataset: it stays, and
    // the open below fails on it.
    if (removeFirst) unlink(path);

    if (sqlite3_open(path, &dataset->db) != SQLITE_OK) {
        if (dataset->db == nullptr) {
            reportCode(dataset, SQLITE_NOMEM);
        } else {
            reportError(dataset);
        }
        releaseDataset(dataset);
        return nullptr;
    }
    int restricted = restrictConnection(dataset->db);
    if (restricted != SQLITE_OK) {
        reportCode(dataset, restricted);
        releaseDataset(dataset);
        return nullptr;
    }
    if (!execute(dataset, "PRAGMA encoding=\"UTF-8\";") || !execute(dataset, "PRAGMA synchronous=OFF;") ||
        !execute(dataset, "PRAGMA count_changes=OFF;")) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

Dataset *startDataset(const char *path, const char *name, int32_t rowCount, ErrorCallback onError)
{
    if (rowCount < 0) {
        // Refused before the file is touched: a negative count would reach
        // every column writer as a number of values.
        (onError != nullptr ? onError : printSqliteError)(sqlite3_errstr(SQLITE_MISUSE));
        return nullptr;
    }
    Dataset *dataset = openStrov(path, onError, 1);
    if (dataset == nullptr) return nullptr;
    dataset->rowCount = rowCount;
    if ((dataset->columnNameDigest = newDigest(nullptr, dataset->errorCallback)) == nullptr ||
        (dataset->rowLabelDigest = newDigest(nullptr, dataset->errorCallback)) == nullptr || !beginRun(dataset) ||
        !execute(dataset, createColData) || !execute(dataset, createRowData) ||
        !createMetaDataTable(dataset, name) || !prepareColumnInserts(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

Dataset *reopenDataset(const char *path, ErrorCallback onError)
{
    Dataset *dataset = openStrov(path, onError, 0);
    if (dataset == nullptr) return nullptr;

    ErrorCallback report = dataset->errorCallback;
    if (!readRowCount(dataset->db, report, "SELECT MAX(id) FROM row_data;", &dataset->rowCount)) {
        releaseDataset(dataset);
        return nullptr;
    }

    // The row digest is not read when the column digest is missing or failed.
    unsigned char columnSeed[16];
    unsigned char rowSeed[16];
    StoredDigest found = readStoredDigest(
        dataset->db, report, "SELECT value FROM meta_data WHERE table_name='col_data' and name = 'field_MD5';",
        columnSeed);
    if (found == storedDigestFound) {
        found = readStoredDigest(
            dataset->db, report, "SELECT value FROM meta_data WHERE table_name='row_data' and name = 'field_MD5';",
            rowSeed);
    }
    // The row count is the file's; it is taken only when the file agrees with
    // it, since every writer reads that many values from the host's arrays.
    if (found != storedDigestFound || !rowCountAgrees(dataset->db, report, dataset->rowCount, 8) ||
        (dataset->columnNameDigest = newDigest(columnSeed, report)) == nullptr ||
        (dataset->rowLabelDigest = newDigest(rowSeed, report)) == nullptr || !prepareColumnInserts(dataset) ||
        !beginRun(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

int32_t createMetaDataTable(Dataset *dataset, const char *name)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (!execute(dataset, createMetaData)) return 0;
    if (!setMetaData(dataset, "STROV", "name", name, nullptr, 0, 0) ||
        !setMetaData(dataset, "STROV", "provider", "Wendrake", nullptr, 0, 0) ||
        !setMetaData(dataset, "STROV", "version", "3", nullptr, 0, 0) ||
        !setMetaData(dataset, "STROV", "minor_version", "2", nullptr, 0, 0)) {
        return 0;
    }
    return execute(dataset, "INSERT INTO meta_data (value, table_name, name) VALUES( datetime('now', 'localtime'), "
                            "'STROV', 'create_time' );");
}

int32_t setMetaData(Dataset *dataset, const char *tableName, const char *name, const char *value, void *aux,
                    int32_t auxLength, int32_t replace)
{
    if (dataset == nullptr || !runIsOpen(dataset)) {
        free(aux);
        return 0;
    }
    sqlite3 *db = dataset->db;
    int rc;
    int64_t matching = 0;
    {
        Statement count;
        if (count.prepare(db, "SELECT COUNT(*) FROM meta_data where table_name = ? and name = ?;") != SQLITE_OK ||
            sqlite3_bind_text(count, 1, tableName, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_text(count, 2, name, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
            reportError(dataset);
            free(aux);
            return 0;
        }
        while ((rc = sqlite3_step(count)) == SQLITE_ROW) matching = sqlite3_column_int64(count, 0);
        if (rc != SQLITE_DONE) {
            reportError(dataset);
            free(aux);
            return 0;
        }
    }
    {
        Statement write;
        const char *sql = replace && matching > 0 ? "UPDATE meta_data SET value=? WHERE table_name=? AND name=?;"
                                                  : "INSERT INTO meta_data (value, table_name, name) VALUES ( ?, ?, ?);";
        if (write.prepare(db, sql) != SQLITE_OK ||
            sqlite3_bind_text(write, 1, value, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_text(write, 2, tableName, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_text(write, 3, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_step(write) != SQLITE_DONE || write.finalize() != SQLITE_OK) {
            reportError(dataset);
            free(aux);
            return 0;
        }
    }
    if (aux == nullptr) return 1;

    // A NULL value matches with IS, so the aux reaches the entries just written
    // instead of being dropped.
    Statement attach;
    const char *sql = value != nullptr ? "UPDATE meta_data SET aux=? WHERE table_name=? AND name=? AND value=?;"
                                       : "UPDATE meta_data SET aux=? WHERE table_name=? AND name=? AND value IS ?;";
    if (attach.prepare(db, sql) != SQLITE_OK) {
        reportError(dataset);
        free(aux);
        return 0;
    }
    // From here SQLite owns the aux, also when the bind fails.
    if (bindBlobOwned(attach, 1, aux, auxLength < 0 ? 0 : auxLength) != SQLITE_OK ||
        sqlite3_bind_text(attach, 2, tableName, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(attach, 3, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(attach, 4, value, -1, SQLITE_TRANSIENT) != SQLITE_OK || sqlite3_step(attach) != SQLITE_DONE ||
        attach.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

void endDataset(Dataset *dataset, int32_t vacuum)
{
    if (dataset == nullptr) return;
    // A run that SQLite rolled back has been reported already, also when the
    // first digest store was what lost it; nothing after that is stored or
    // reported.
    auto runLost = [dataset] { return dataset->holdsRun && sqlite3_get_autocommit(dataset->db); };
    if (!runLost() && dataset->columnNameDigest != nullptr) {
        storeDigest(dataset, dataset->columnNameDigest, "col_data");
    }
    if (!runLost() && dataset->rowLabelDigest != nullptr) storeDigest(dataset, dataset->rowLabelDigest, "row_data");
    int lost = runLost();
    sqlite3_finalize(dataset->insertColumn);
    sqlite3_finalize(dataset->insertStringColumn);
    dataset->insertColumn = nullptr;
    dataset->insertStringColumn = nullptr;
    // A commit that fails loses the run: the host hears of it, since nothing
    // else would tell it that the file does not hold what it wrote.
    if (sqlite3_exec(dataset->db, "END;", nullptr, nullptr, nullptr) != SQLITE_OK && dataset->holdsRun && !lost) {
        reportError(dataset);
    }
    if (vacuum) sqlite3_exec(dataset->db, "VACUUM;", nullptr, nullptr, nullptr);
    releaseDataset(dataset);
}

void rollback(Dataset *dataset)
{
    if (dataset == nullptr) return;
    sqlite3_finalize(dataset->insertColumn);
    sqlite3_finalize(dataset->insertStringColumn);
    dataset->insertColumn = nullptr;
    dataset->insertStringColumn = nullptr;
    sqlite3_exec(dataset->db, "ROLLBACK;", nullptr, nullptr, nullptr);
    releaseDataset(dataset);
}

} // extern "C"
