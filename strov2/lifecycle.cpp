#include <stdlib.h>

#include "common/rules/md5.h"
#include "common/writing/column_insert.h"
#include "common/writing/connection.h"
#include "common/writing/page_size.h"
#include "common/writing/reopen.h"
#include "strov2/dataset.h"

namespace {

const char *const createColData = "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, "
                                  "format INT, string_values BLOB, data BLOB );";
const char *const createRowData = "CREATE TABLE row_data ( id INTEGER PRIMARY KEY AUTOINCREMENT );";
const char *const createMetaData = "CREATE TABLE meta_data (type INT, name TEXT, value TEXT);";

// Runs a fixed statement; reports and returns 0 on failure.
int execute(Dataset *dataset, const char *sql)
{
    return ::execute(dataset->db, sql, dataset->errorCallback);
}

// A failed start or reopen commits nothing: closing ends its transaction.
void releaseDataset(Dataset *dataset)
{
    closeConnection(dataset->db, &dataset->insertColumn, &dataset->insertStringColumn);
    releaseNames(dataset->propertyNames, dataset->propertyCount);
    free(dataset->rowLabelDigest);
    free(dataset->columnNameDigest);
    free(dataset);
}

// The handle both opening operations start from, with the lockless VFS
// registered so that the connection about to be opened uses it.
Dataset *newDataset(const char *path, ErrorCallback onError)
{
    ErrorCallback callback = openingReporter(path, onError);
    if (callback == nullptr) return nullptr;
    Dataset *dataset = static_cast<Dataset *>(allocateHandle(sizeof(Dataset), onError));
    if (dataset == nullptr) return nullptr;
    dataset->errorCallback = callback;
    dataset->nativeByteOrder = 1;
    return dataset;
}

// Open failures go to standard output, not to the callback.
int openDatabase(Dataset *dataset, const char *path, int removeFirst)
{
    return openConnection(&dataset->db, path, removeFirst, openFailurePrinted, dataset->errorCallback);
}

int prepareColumnInserts(Dataset *dataset)
{
    return ::prepareColumnInserts(
        dataset->db, "INSERT INTO col_data ( name, type, format, data) VALUES ( ?, ?, ?, ? );",
        "INSERT INTO col_data ( name, type, format, string_values, data) VALUES ( ?, ?, ?, ?, ? );",
        &dataset->insertColumn, &dataset->insertStringColumn, dataset->errorCallback);
}

// A file just started has no digest entries to update, a reopened one has
// them to replace; the caller says which.
void storeDigest(Dataset *dataset, MD5Context *digest, const char *name, int32_t newFile)
{
    unsigned char bytes[16];
    char text[33];
    MD5Final(bytes, digest);
    formatDigestText(bytes, text);
    if (newFile) {
        setMetaData(dataset, 1, name, text);
    } else {
        updateMetaData(dataset, 1, name, text);
    }
}

} // namespace

extern "C" {

Dataset *startDataset(const char *path, const char *name, int32_t rowCount, ErrorCallback onError)
{
    if (rowCount < 0) {
        // Refused before the file is touched: a negative count would reach
        // every column writer as a number of values.
        (onError != nullptr ? onError : printSqliteError)(sqlite3_errstr(SQLITE_MISUSE));
        return nullptr;
    }
    Dataset *dataset = newDataset(path, onError);
    if (dataset == nullptr) return nullptr;
    dataset->rowCount = rowCount;
    if ((dataset->columnNameDigest = newDigest(nullptr, dataset->errorCallback)) == nullptr ||
        (dataset->rowLabelDigest = newDigest(nullptr, dataset->errorCallback)) == nullptr) {
        releaseDataset(dataset);
        return nullptr;
    }
    // SQLite's default page size: the file asks every program that opens it
    // for a cache of 20000 pages, 80 MB at 4 KiB.
    if (!openDatabase(dataset, path, 1) || !execute(dataset, "PRAGMA default_cache_size=20000;") ||
        !execute(dataset, "BEGIN;") || !execute(dataset, createColData) || !execute(dataset, createRowData) ||
        !execute(dataset, createMetaData) || !setMetaData(dataset, 1, "name", name) ||
        !setMetaData(dataset, 1, "provider", "Wendrake") || !setMetaData(dataset, 1, "version", "2") ||
        !prepareColumnInserts(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

Dataset *reopenDataset(const char *path, ErrorCallback onError)
{
    Dataset *dataset = newDataset(path, onError);
    if (dataset == nullptr) return nullptr;
    // The file's 20000 pages of cache are counted in its own pages, which an
    // older run or another program may have made larger.
    if (!openDatabase(dataset, path, 0) || !capPageCache(dataset->db, version2CacheBytes, dataset->errorCallback)) {
        releaseDataset(dataset);
        return nullptr;
    }

    ReopenQueries queries = {2, "SELECT value FROM meta_data WHERE name = 'ColNameMD5' and type = '1';",
                             "SELECT value FROM meta_data WHERE name = 'RowLabelMD5' and type = '1';"};
    // The run holds the file's reserved lock before it reads what it resumes
    // from: no other run can change the file between the reading and the
    // writing, and one that holds it already refuses this one.
    if (!execute(dataset, "BEGIN IMMEDIATE;") ||
        !readReopenState(dataset->db, dataset->errorCallback, queries, &dataset->rowCount, &dataset->columnNameDigest,
                         &dataset->rowLabelDigest) ||
        !prepareColumnInserts(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

void endDataset(Dataset *dataset, int32_t newFile, int32_t vacuum)
{
    if (dataset == nullptr) return;
    // A run that SQLite rolled back has been reported already, also when the
    // first digest store was what lost it; nothing after that is stored or
    // reported.
    if (!sqlite3_get_autocommit(dataset->db) && dataset->columnNameDigest != nullptr) {
        storeDigest(dataset, dataset->columnNameDigest, "ColNameMD5", newFile);
    }
    if (!sqlite3_get_autocommit(dataset->db) && dataset->rowLabelDigest != nullptr) {
        storeDigest(dataset, dataset->rowLabelDigest, "RowLabelMD5", newFile);
    }
    int runLost = sqlite3_get_autocommit(dataset->db);
    finalizeColumnInserts(&dataset->insertColumn, &dataset->insertStringColumn);
    // A run whose file was deleted or replaced under it is lost too: the
    // commit goes on (a file moved away keeps it), the host hears of it.
    if (!runLost && !fileStillAtPath(dataset->db)) {
        reportCode(dataset, SQLITE_IOERR);
        runLost = 1;
    }
    // A commit that fails loses the run: the host hears of it, since nothing
    // else would tell it that the file does not hold what it wrote.
    if (sqlite3_exec(dataset->db, "END;", nullptr, nullptr, nullptr) != SQLITE_OK && !runLost) reportError(dataset);
    if (vacuum) sqlite3_exec(dataset->db, "VACUUM;", nullptr, nullptr, nullptr);
    releaseDataset(dataset);
}

} // extern "C"
