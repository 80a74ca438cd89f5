#include <stdlib.h>

#include "common/writing/column_insert.h"
#include "common/writing/connection.h"
#include "common/writing/lockless_vfs.h"
#include "common/writing/page_size.h"
#include "common/writing/sqlite_support.h"
#include "strov1/dataset.h"

int execute(Dataset *dataset, const char *sql)
{
    return ::execute(dataset->db, sql, printSqliteError);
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
    closeConnection(dataset->db, &dataset->insertColumn, &dataset->insertStringColumn);
    releaseNames(dataset->propertyNames, dataset->propertyCount);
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
    return ::prepareColumnInserts(
        dataset->db, "INSERT INTO col_data ( name, type, data) VALUES ( ?, ?, ? );",
        "INSERT INTO col_data ( name, type, string_format, string_values, data) VALUES ( ?, ?, ?, ?, ? );",
        &dataset->insertColumn, &dataset->insertStringColumn, printSqliteError);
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
    // Version 1 has no callback: a failed allocation is not reported.
    Dataset *dataset = static_cast<Dataset *>(allocateHandle(sizeof(Dataset), nullptr));
    if (dataset == nullptr) return nullptr;
    dataset->rowCount = rowCount;
    dataset->nativeByteOrder = 1;

    if (!openConnection(&dataset->db, path, 1, openFailurePrinted, printSqliteError) ||
        !setNewFilePageSize(dataset->db, 1, rowCount, printSqliteError) || !execute(dataset, "BEGIN;") ||
        !execute(dataset, createColData) || !execute(dataset, createRowData) || !prefillRows(dataset) ||
        !execute(dataset, createMetaData) || !addMetaEntry(dataset, "name", name) ||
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
    // So is a dataset whose file was deleted or replaced under it; the
    // commit goes on (a file moved away keeps it).
    if (!runLost && !fileStillAtPath(dataset->db)) {
        printCode(SQLITE_IOERR);
        runLost = 1;
    }
    if (sqlite3_exec(dataset->db, "END;", nullptr, nullptr, nullptr) != SQLITE_OK && !runLost) {
        printError(dataset->db);
    }
    releaseDataset(dataset);
}

} // extern "C"
