#include <stdlib.h>

#include "common/rules/md5.h"
#include "common/writing/connection.h"
#include "common/writing/page_size.h"
#include "common/writing/reopen.h"
#include "strov3/dataset.h"

namespace {

const char *const createColData =
    "CREATE TABLE col_data ( id INTEGER PRIMARY KEY, name TEXT, type INT, format INT, string_values BLOB, data BLOB );";
const char *const createRowData = "CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT);";

int beginRun(Dataset *dataset, const char *begin)
{
    if (!execute(dataset->db, begin, dataset->errorCallback)) return 0;
    dataset->holdsRun = 1;
    return 1;
}

void releaseDataset(Dataset *dataset)
{
    closeConnection(dataset->db, &dataset->insertColumn, &dataset->insertStringColumn);
    free(dataset->rowLabelDigest);
    free(dataset->columnNameDigest);
    free(dataset);
}

int prepareColumnInserts(Dataset *dataset)
{
    return ::prepareColumnInserts(
        dataset->db, "INSERT INTO col_data ( name, type, format, data) VALUES ( ?, ?, ?, ? );",
        "INSERT INTO col_data ( name, type, format, string_values, data) VALUES ( ?, ?, ?, ?, ? );",
        &dataset->insertColumn, &dataset->insertStringColumn, dataset->errorCallback);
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
    ErrorCallback callback = openingReporter(path, onError);
    if (callback == nullptr) return nullptr;
    Dataset *dataset = static_cast<Dataset *>(allocateHandle(sizeof(Dataset), onError));
    if (dataset == nullptr) return nullptr;
    dataset->nativeByteOrder = 1;
    dataset->errorCallback = callback;
    if (!openConnection(&dataset->db, path, removeFirst, openFailureReported, callback)) {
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
        (dataset->rowLabelDigest = newDigest(nullptr, dataset->errorCallback)) == nullptr ||
        !setNewFilePageSize(dataset->db, 3, rowCount, dataset->errorCallback) || !beginRun(dataset, "BEGIN;") ||
        !execute(dataset->db, createColData, dataset->errorCallback) ||
        !execute(dataset->db, createRowData, dataset->errorCallback) || !createMetaDataTable(dataset, name) ||
        !prepareColumnInserts(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
}

Dataset *reopenDataset(const char *path, ErrorCallback onError)
{
    Dataset *dataset = openStrov(path, onError, 0);
    if (dataset == nullptr) return nullptr;

    ReopenQueries queries = {3, "SELECT value FROM meta_data WHERE table_name='col_data' and name = 'field_MD5';",
                             "SELECT value FROM meta_data WHERE table_name='row_data' and name = 'field_MD5';"};
    // The run holds the file's reserved lock before it reads what it resumes
    // from: no other run can change the file between the reading and the
    // writing, and one that holds it already refuses this one.
    if (!beginRun(dataset, "BEGIN IMMEDIATE;") ||
        !readReopenState(dataset->db, dataset->errorCallback, queries, &dataset->rowCount, &dataset->columnNameDigest,
                         &dataset->rowLabelDigest) ||
        !prepareColumnInserts(dataset)) {
        releaseDataset(dataset);
        return nullptr;
    }
    return dataset;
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
    finalizeColumnInserts(&dataset->insertColumn, &dataset->insertStringColumn);
    // A run whose file was deleted or replaced under it is lost too: the
    // commit goes on (a file moved away keeps it), the host hears of it.
    if (dataset->holdsRun && !lost && !fileStillAtPath(dataset->db)) {
        reportCode(dataset, SQLITE_IOERR);
        lost = 1;
    }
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
    finalizeColumnInserts(&dataset->insertColumn, &dataset->insertStringColumn);
    sqlite3_exec(dataset->db, "ROLLBACK;", nullptr, nullptr, nullptr);
    releaseDataset(dataset);
}

} // extern "C"
