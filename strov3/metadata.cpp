/*
 * Writes the rows of meta_data: the table with its creation entries, and later entries that may
 * carry a blob in aux. The entries go through setMetaData, except the creation time, which SQLite
 * computes itself. An entry with aux takes two statements, the value first and the aux after it,
 * so a failure in the second can leave the value stored alone.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/writing/connection.h"
#include "common/writing/sqlite_support.h"
#include "strov3/dataset.h"

int32_t addWidthEntry(Dataset *dataset, const char *tableName, const char *name, const char *value, int64_t width)
{
    // A stored text is within SQLite's length limit, so the width fits "%d".
    char digits[24];
    int digitCount = snprintf(digits, sizeof digits, "%d", static_cast<int>(width));
    // Sized to the digits alone: width 120 takes three bytes. Even width 0 prints one digit, so
    // the size is not zero and null means that memory ran out.
    char *aux = static_cast<char *>(malloc(static_cast<size_t>(digitCount)));
    if (aux == nullptr) {
        reportCode(dataset, SQLITE_NOMEM);
        return 0;
    }
    memcpy(aux, digits, static_cast<size_t>(digitCount));
    // No free here on failure, since setMetaData owns aux from the call on. The local digits may
    // serve as value because SQLITE_TRANSIENT makes SQLite copy the text.
    return setMetaData(dataset, tableName, name, value != nullptr ? value : digits, aux, digitCount, 0);
}

extern "C" {

int32_t createMetaDataTable(Dataset *dataset, const char *name)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (!execute(dataset->db, "CREATE TABLE meta_data (table_name TEXT, name TEXT, value TEXT, aux BLOB);",
                 dataset->errorCallback)) {
        return 0;
    }
    // The first failure skips the rest but leaves the table and earlier entries in place;
    // startDataset then gives up the handle without committing its run.
    if (!setMetaData(dataset, "STROV", "name", name, nullptr, 0, 0) ||
        !setMetaData(dataset, "STROV", "provider", "Wendrake", nullptr, 0, 0) ||
        !setMetaData(dataset, "STROV", "version", "3", nullptr, 0, 0) ||
        !setMetaData(dataset, "STROV", "minor_version", "2", nullptr, 0, 0)) {
        return 0;
    }
    // setMetaData binds its value as plain text, so it could not have this expression evaluated.
    return execute(dataset->db,
                   "INSERT INTO meta_data (value, table_name, name) VALUES( datetime('now', 'localtime'), 'STROV', "
                   "'create_time' );",
                   dataset->errorCallback);
}

int32_t setMetaData(Dataset *dataset, const char *tableName, const char *name, const char *value, void *aux,
                    int32_t auxLength, int32_t replace)
{
    // Ownership of aux has already passed, so even a refused call must free it.
    if (dataset == nullptr || !runIsOpen(dataset)) {
        free(aux);
        return 0;
    }
    sqlite3 *db = dataset->db;
    int rc;
    int64_t matching = 0;
    // Only a replace asks whether the entry exists: without one every call
    // adds a row, and counting would scan the table once per entry. The count
    // is prepared all the same, so that a meta_data that cannot be counted
    // fails with the count's message.
    {
        Statement count;
        if (count.prepare(db, "SELECT COUNT(*) FROM meta_data where table_name = ? and name = ?;") != SQLITE_OK ||
            sqlite3_bind_text(count, 1, tableName, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_text(count, 2, name, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
            reportError(dataset);
            free(aux);
            return 0;
        }
        if (replace) {
            while ((rc = sqlite3_step(count)) == SQLITE_ROW) matching = sqlite3_column_int64(count, 0);
            if (rc != SQLITE_DONE) {
                reportError(dataset);
                free(aux);
                return 0;
            }
        }
    }
    {
        Statement write;
        // endDataset replaces the digests this way: with no entry yet, matching is 0 and a row is
        // inserted; after a reopen the existing entry is updated. Both statements take value,
        // table name and name in the same order, so one set of binds fits either.
        const char *sql = replace && matching > 0
                              ? "UPDATE meta_data SET value=? WHERE table_name=? AND name=?;"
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
    // Matching on the value too spares entries of the same name with other values. Two width
    // entries of "12" under one name both get the later aux, which holds the same digits.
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

int32_t addMetaData(Dataset *dataset, const char *name, const char *value)
{
    if (dataset == nullptr) return 0;
    // Replace 0 and no aux: a repeated name adds another row, and the call ends after the insert.
    return setMetaData(dataset, "STROV", name, value, nullptr, 0, 0);
}

} // extern "C"
