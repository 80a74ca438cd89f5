#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/lockless_vfs.h"
#include "common/sqlite_support.h"
#include "strov1/dataset.h"

void printError(sqlite3 *db)
{
    printSqliteError(sqlite3_errmsg(db));
}

void printCode(int code)
{
    printSqliteError(sqlite3_errstr(code));
}

int runIsOpen(Dataset *dataset)
{
    if (!sqlite3_get_autocommit(dataset->db)) return 1;
    printCode(SQLITE_ABORT);
    return 0;
}

int execute(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return 1;
    // sqlite3_exec leaves no message when it could not allocate one.
    printSqliteError(message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return 0;
}

namespace {

const char *const createColData = "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, "
                                  "string_format INT, string_values TEXT, data BLOB );";
const char *const createRowData = "CREATE TABLE row_data ( id INT PRIMARY KEY );";
// Declares three columns as SQLite reads it (name, value and one named TEXT);
// version-1 files have exactly this shape.
const char *const createMetaData = "CREATE TABLE meta_data ( name  TEXT, value, TEXT);";

// Closing the connection also discards the transaction a failed start left
// open.
void releaseDataset(Dataset *dataset)
{
    sqlite3_finalize(dataset->insertColumn);
    sqlite3_finalize(dataset->insertStringColumn);
    sqlite3_close(dataset->db);
    for (int32_t i = 0; i < dataset->propertyCount; i++) free(dataset->propertyNames[i]);
    free(dataset->propertyNames);
    free(dataset);
}

// One statement stepped per id rather than one parsed per row; the rows are
// the same.
int prefillRows(Dataset *dataset)
{
    Statement insert;
    if (insert.prepare(dataset->db, "INSERT INTO row_data (id) VALUES ( ? );") != SQLITE_OK) {
        printError(dataset->db);
        return 0;
    }
    for (int32_t id = 1; id <= dataset->rowCount; id++) {
        if (sqlite3_bind_int(insert, 1, id) != SQLITE_OK || sqlite3_step(insert) != SQLITE_DONE) {
            printError(dataset->db);
            return 0;
        }
        sqlite3_reset(insert);
    }
    return 1;
}

int prepareColumnInserts(Dataset *dataset)
{
    if (sqlite3_prepare_v2(dataset->db, "INSERT INTO col_data ( name, type, data) VALUES ( ?, ?, ? );", -1,
                           &dataset->insertColumn, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(dataset->db,
                           "INSERT INTO col_data ( name, type, string_format, string_values, data) VALUES ( ?, ?, "
                           "?, ?, ? );",
                           -1, &dataset->insertStringColumn, nullptr) != SQLITE_OK) {
        printError(dataset->db);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

Dataset *startDataset(const char *path, const char *name, int32_t rowCount)
{
    // Refused before the file is touched: a negative count would reach every
    // column writer as a number of values.
    if (rowCount < 0 || path == nullptr) {
        printCode(SQLITE_MISUSE);
        return nullptr;
    }
    registerLocklessVfs();
    Dataset *dataset = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
    if (dataset == nullptr) return nullptr;
    dataset->rowCount = rowCount;
    dataset->nativeByteOrder = 1;

    // A directory at the path is not the host's old dataset: it stays, and
    // the open fails on it.
    unlink(path);
    if (sqlite3_open(path, &dataset->db) != SQLITE_OK) {
        // A null connection (no memory) still has a message: "out of memory".
        printf("Error opening %s: %s\n", path, sqlite3_errmsg(dataset->db));
        releaseDataset(dataset);
        return nullptr;
    }
    int restricted = restrictConnection(dataset->db);
    if (restricted != SQLITE_OK) {
        printCode(restricted);
        releaseDataset(dataset);
        return nullptr;
    }
    if (!execute(dataset->db, "PRAGMA encoding=\"UTF-8\";") || !execute(dataset->db, "PRAGMA synchronous=OFF;") ||
        !execute(dataset->db, "PRAGMA count_changes=OFF;") || !execute(dataset->db, "BEGIN;") ||
        !execute(dataset->db, createColData) || !execute(dataset->db, createRowData) || !prefillRows(dataset) ||
        !execute(dataset->db, createMetaData) || !addMetaEntry(dataset, "name", name) ||
        !addMetaEntry(dataset, "provider", "Wendrake") || !addMetaEntry(dataset, "version", "1.0") ||
        !prepareColumnInserts(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

void endDataset(Dataset *dataset)
{
    if (dataset == nullptr) return;
    // A commit that fails loses the dataset: say so, since nothing else would
    // tell the host that the file does not hold what it wrote. A run SQLite
    // rolled back by itself was reported when it was lost.
    int runLost = sqlite3_get_autocommit(dataset->db);
    if (sqlite3_exec(dataset->db, "END;", nullptr, nullptr, nullptr) != SQLITE_OK && !runLost) {
        printError(dataset->db);
    }
    releaseDataset(dataset);
}

} // extern "C"
