/*
 * Stores a dataset's texts: name and value entries in meta_data, property values in col_data and
 * labels in row_data. Names copied by setColumnMetaNames stay in the handle, and
 * applyColumnProperties later turns each one into an update of the newest column row, so the names
 * have to be set before the columns that use them. The exported functions first check the handle,
 * then that the transaction is still open, then their arrays. A failure returns 0 and leaves
 * earlier writes in the transaction.
 */
#include <stdlib.h>
#include <string.h>

#include "common/sqlite_support.h"
#include "strov1/dataset.h"

// Binding the texts as parameters lets quotes in them through unchanged, and a null value is
// stored as NULL. The result of finalize is part of the chain, so an error that surfaces there
// counts as a failure too.
int addMetaEntry(Dataset *dataset, const char *name, const char *value)
{
    Statement insert;
    if (insert.prepare(dataset->db, "INSERT INTO meta_data (name, value) VALUES ( ?, ?);") != SQLITE_OK ||
        sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(insert, 2, value, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(insert) != SQLITE_DONE || insert.finalize() != SQLITE_OK) {
        printError(dataset->db);
        return 0;
    }
    return 1;
}

// Has to run straight after the column's insert, because it finds its row by the largest id. The
// name differs on each pass and a column name cannot be a bound parameter, so every property gets
// a statement of its own. %q doubles single quotes: the name it's becomes 'it''s'.
int applyColumnProperties(Dataset *dataset, const char *const *propertyValues)
{
    if (propertyValues == nullptr) return 1;
    // propertyValues must hold propertyCount entries; a null entry stores NULL.
    for (int32_t i = 0; i < dataset->propertyCount; i++) {
        // The writer has just inserted the row with the largest id.
        SqlText sql(sqlite3_mprintf("UPDATE col_data SET '%q' = ? WHERE id = (SELECT MAX(id) FROM col_data);",
                                    dataset->propertyNames[i]));
        if (sql.text == nullptr) {
            printCode(SQLITE_NOMEM);
            return 0;
        }
        Statement update;
        if (update.prepare(dataset->db, sql) != SQLITE_OK ||
            sqlite3_bind_text(update, 1, propertyValues[i], -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_step(update) != SQLITE_DONE) {
            printError(dataset->db);
            return 0;
        }
    }
    return 1;
}

namespace {

int refuse()
{
    printCode(SQLITE_MISUSE);
    return 0;
}

// Only the first count entries are read. A null array with count 0 is fine, since free ignores
// null.
void releaseNames(char **names, int32_t count)
{
    for (int32_t i = 0; i < count; i++) free(names[i]);
    free(names);
}

// Copies of count names, or null when memory runs out (count 0 gives an
// empty array, which may be null too).
char **copyNames(const char *const *names, int32_t count, int *ok)
{
    *ok = 1;
    // Null is a valid result here, which is why success is told through ok and not through the
    // pointer.
    if (count == 0) return nullptr;
    char **copies = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    for (int32_t i = 0; copies != nullptr && i < count; i++) {
        // One more byte for the terminator: "abc" takes 4.
        size_t size = strlen(names[i]) + 1;
        copies[i] = static_cast<char *>(malloc(size));
        if (copies[i] == nullptr) {
            // Entries 0 to i-1 are the ones filled so far. Setting copies to null then ends the
            // loop and makes ok 0.
            releaseNames(copies, i);
            copies = nullptr;
        } else {
            memcpy(copies[i], names[i], size);
        }
    }
    *ok = copies != nullptr;
    return copies;
}

} // namespace

extern "C" {

int32_t setDatasetMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    // Tested before the arrays, so an empty list may come with null pointers.
    if (count <= 0) return 1;
    if (names == nullptr || values == nullptr) return refuse();
    for (int32_t i = 0; i < count; i++) {
        if (!addMetaEntry(dataset, names[i], values[i])) return 0;
    }
    return 1;
}

int32_t setColumnMetaNames(Dataset *dataset, const char *const *names, int32_t count)
{
    // Checked before any column is added, so that a bad argument changes
    // nothing: the names are copied and become column names.
    if (dataset != nullptr && !runIsOpen(dataset)) return 0;
    int present = dataset != nullptr && count >= 0 && (count == 0 || names != nullptr);
    // Runs only while present is 1, so a null names array is never indexed.
    for (int32_t i = 0; present && i < count; i++) present = names[i] != nullptr;
    if (!present) return refuse();

    for (int32_t i = 0; i < count; i++) {
        SqlText sql(sqlite3_mprintf("ALTER TABLE col_data ADD COLUMN '%q' TEXT;", names[i]));
        if (sql.text == nullptr) {
            printCode(SQLITE_NOMEM);
            return 0;
        }
        if (!execute(dataset->db, sql)) return 0;
    }
    int ok;
    char **copies = copyNames(names, count, &ok);
    if (!ok) {
        printCode(SQLITE_NOMEM);
        return 0;
    }
    // The old array is freed with the old count, so this comes before both fields are replaced,
    // and after the copying, whose failure must leave them as they were.
    releaseNames(dataset->propertyNames, dataset->propertyCount);
    dataset->propertyNames = copies;
    dataset->propertyCount = count;
    return 1;
}

int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    // Null labels pass only when there are no rows to label.
    if (labels == nullptr && dataset->rowCount > 0) return refuse();
    // A second call fails here: the column exists.
    if (!execute(dataset->db, "ALTER TABLE row_data ADD COLUMN label TEXT;")) return 0;
    if (!addMetaEntry(dataset, "Row Label Header", header)) return 0;

    // One statement stepped per row rather than one parsed per row; the rows
    // are the same.
    Statement update;
    if (update.prepare(dataset->db, "UPDATE row_data SET label = ? WHERE id = ?;") != SQLITE_OK) {
        printError(dataset->db);
        return 0;
    }
    // Label i belongs to the row with id i + 1: labels[0] goes to id 1.
    for (int32_t i = 0; i < dataset->rowCount; i++) {
        if (sqlite3_bind_text(update, 1, labels[i], -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_int(update, 2, i + 1) != SQLITE_OK || sqlite3_step(update) != SQLITE_DONE) {
            printError(dataset->db);
            return 0;
        }
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        sqlite3_reset(update);
    }
    return 1;
}

} // extern "C"
