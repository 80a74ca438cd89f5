/*
 * Maintains the texts around a dataset's columns: metadata entries of two types, property columns
 * with their names and integer values, and row labels. Names kept by addColumnProperties stay in
 * the handle for later column writes. Labels are fed to the handle's row digest in row order, each
 * after its row is stored. Writes need the open transaction, and a failure returns 0 without
 * undoing the steps before it.
 */
#include <stdlib.h>
#include <string.h>

#include "common/md5.h"
#include "common/sqlite_support.h"
#include "strov2/dataset.h"

namespace {

// Shared by the two exported setters, which differ only in the type they pass. A null handle
// returns 0 unreported, as the callback lives in the handle. A count of 0 or less writes nothing
// and gives 1, even with null arrays.
int setMetaDataList(Dataset *dataset, int32_t type, const char *const *names, const char *const *values,
                    int32_t count)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (count > 0 && (names == nullptr || values == nullptr)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    for (int32_t i = 0; i < count; i++) {
        if (!setMetaData(dataset, type, names[i], values[i])) return 0;
    }
    return 1;
}

// Frees count entries and the array itself; a null array needs count 0.
void releaseNames(char **names, int32_t count)
{
    for (int32_t i = 0; i < count; i++) free(names[i]);
    free(names);
}

// Copies of the names, or null when one cannot be allocated.
char **copyNames(const char *const *names, int32_t count)
{
    // At least one slot is requested because calloc may return null for a size of 0, and null has
    // to mean failure to the caller.
    char **copies = static_cast<char **>(calloc(count > 0 ? count : 1, sizeof(char *)));
    if (copies == nullptr) return nullptr;
    for (int32_t i = 0; i < count; i++) {
        size_t length = strlen(names[i]) + 1;
        copies[i] = static_cast<char *>(malloc(length));
        if (copies[i] == nullptr) {
            // Only the i copies made so far are released.
            releaseNames(copies, i);
            return nullptr;
        }
        memcpy(copies[i], names[i], length);
    }
    return copies;
}

// Runs a statement that takes no parameters; reports and returns 0 on failure.
int runOnce(Dataset *dataset, const char *sql)
{
    // The single step must end in SQLITE_DONE, so a statement that returns a row would count as
    // failed.
    Statement statement;
    if (statement.prepare(dataset->db, sql) != SQLITE_OK || sqlite3_step(statement) != SQLITE_DONE ||
        statement.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

int32_t setDatasetMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count)
{
    return setMetaDataList(dataset, 1, names, values, count);
}

int32_t setColumnPropertyMetaData(Dataset *dataset, const char *const *names, const char *const *values,
                                  int32_t count)
{
    return setMetaDataList(dataset, 2, names, values, count);
}

int32_t addColumnProperties(Dataset *dataset, const char *const *names, int32_t count)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    // A negative count acts as 0: no column is added, and the remembered names are replaced by an
    // empty list.
    if (count < 0) count = 0;
    if (!textsPresent(names, count)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    for (int32_t i = 0; i < count; i++) {
        // The column is declared without a type, so SQLite applies no conversion: integers stay
        // integers and texts stay texts.
        SqlText sql(sqlite3_mprintf("ALTER TABLE col_data ADD COLUMN '%q';", names[i]));
        if (sql.text == nullptr) {
            reportCode(dataset, SQLITE_NOMEM);
            return 0;
        }
        if (!runOnce(dataset, sql)) return 0;
    }
    char **copies = copyNames(names, count);
    if (copies == nullptr) {
        reportCode(dataset, SQLITE_NOMEM);
        return 0;
    }
    // Done last, so that a failed statement or allocation keeps the old names. The old count is
    // needed to free them, so it is overwritten afterwards.
    releaseNames(dataset->propertyNames, dataset->propertyCount);
    dataset->propertyNames = copies;
    dataset->propertyCount = count;
    return 1;
}

// Entry i of values goes to the column with id i + 1, and -1 means that column is skipped. With
// three columns and the values 7, -1, 3, ids 1 and 3 are updated and progress is called with 0 and
// 2. values must hold one entry per column in the file.
int32_t setColumnPropertyIntValues(Dataset *dataset, const char *propertyName, const int32_t *values,
                                   ProgressCallback progress)
{
    // These refusals are not reported, unlike the failures below.
    if (dataset == nullptr || propertyName == nullptr || values == nullptr) return 0;
    if (!runIsOpen(dataset)) return 0;
    int64_t columns = 0;
    {
        // The block ends the counting statement before any update starts.
        Statement count;
        if (count.prepare(dataset->db, "SELECT COUNT(id) FROM col_data;") != SQLITE_OK) {
            reportError(dataset);
            return 0;
        }
        int rc;
        while ((rc = sqlite3_step(count)) == SQLITE_ROW) columns = sqlite3_column_int64(count, 0);
        if (rc != SQLITE_DONE || count.finalize() != SQLITE_OK) {
            reportError(dataset);
            return 0;
        }
    }
    // The loop index is an int32_t; with a larger bound it would overflow before the loop ended.
    if (columns > INT32_MAX) columns = INT32_MAX;

    // Prepared at the first value to store and reused for the others, so that
    // a call storing nothing touches no statement naming the property.
    SqlText sql(sqlite3_mprintf("UPDATE col_data SET '%q'=? WHERE id=?;", propertyName));
    if (sql.text == nullptr) {
        reportCode(dataset, SQLITE_NOMEM);
        return 0;
    }
    Statement update;
    for (int32_t i = 0; i < columns; i++) {
        if (values[i] == -1) continue;
        if (update.stmt == nullptr && update.prepare(dataset->db, sql) != SQLITE_OK) {
            reportError(dataset);
            return 0;
        }
        if (sqlite3_bind_int(update, 1, values[i]) != SQLITE_OK || sqlite3_bind_int(update, 2, i + 1) != SQLITE_OK ||
            sqlite3_step(update) != SQLITE_DONE) {
            reportError(dataset);
            return 0;
        }
        // Needed before the next bind, which SQLite refuses on a statement that has been stepped
        // and not reset.
        sqlite3_reset(update);
        // A 0 from the callback stops the run with result 0 and no report; the values stored up to
        // and including i stay.
        if (progress != nullptr && progress(i) == 0) return 0;
    }
    // No statement exists when every value was -1 or there are no columns.
    if (update.stmt != nullptr && update.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

// The new column is added first, so a second call fails there before any label is stored. Labels
// are inserted as new rows in array order, with no id given.
int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (!textsPresent(labels, dataset->rowCount)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (sqlite3_exec(dataset->db, "ALTER TABLE row_data ADD COLUMN label TEXT;", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    if (!setMetaData(dataset, 1, "Row Label Header", header)) return 0;

    Statement insert;
    if (insert.prepare(dataset->db, "INSERT INTO row_data (label) VALUES ( ? );") != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    for (int32_t i = 0; i < dataset->rowCount; i++) {
        // SQLite copies the label into the row during the step; the binding is
        // cleared before the host's text could change.
        int ok = sqlite3_bind_text(insert, 1, labels[i], -1, SQLITE_STATIC) == SQLITE_OK &&
                 sqlite3_step(insert) == SQLITE_DONE;
        // Reported before the reset, while the connection still holds the message of the failed
        // call.
        if (!ok) reportError(dataset);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        if (!ok) return 0;
        // Reached only for a stored label, so a failed one never enters the digest.
        md5UpdateText(dataset->rowLabelDigest, labels[i]);
    }
    if (insert.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

// Replaces the rows instead of updating them: all are deleted, then inserted again with ids 1 to
// rowCount. A failure after the delete returns 0, and nothing here puts the old rows back.
int32_t updateRowLabels(Dataset *dataset, const char * /* header: the existing entry stays */,
                        const char *const *labels)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (!textsPresent(labels, dataset->rowCount)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!runOnce(dataset, "delete from row_data;")) return 0;

    // Prepared at the first row, where a file without the label column fails.
    Statement insert;
    for (int32_t i = 0; i < dataset->rowCount; i++) {
        if (insert.stmt == nullptr && insert.prepare(dataset->db, "INSERT INTO row_data (id, label) VALUES ( ?, ? );") !=
                                          SQLITE_OK) {
            reportError(dataset);
            return 0;
        }
        int ok = sqlite3_bind_int(insert, 1, i + 1) == SQLITE_OK &&
                 sqlite3_bind_text(insert, 2, labels[i], -1, SQLITE_STATIC) == SQLITE_OK &&
                 sqlite3_step(insert) == SQLITE_DONE;
        if (!ok) reportError(dataset);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        if (!ok) return 0;
        md5UpdateText(dataset->rowLabelDigest, labels[i]);
    }
    // With rowCount 0 the loop never prepared the statement, so there is nothing to finalize.
    if (insert.stmt != nullptr && insert.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    // Both digest entries are removed once the new labels are in. Deleting an entry that does not
    // exist also succeeds.
    if (sqlite3_exec(dataset->db, "delete from meta_data where name='ColNameMD5'", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(dataset->db, "delete from meta_data where name='RowLabelMD5'", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

} // extern "C"
