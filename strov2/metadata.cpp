/*
 * Writes meta_data entries and the extra property columns of col_data through the handle's
 * connection. Each operation first checks that the run's transaction is open, so nothing is
 * written outside a run. The two list functions differ only in the type they pass on, and their
 * entries are stored one by one by setMetaData. Property columns must be added before they can be
 * filled, and the names remembered on the handle are those of the latest successful
 * addColumnProperties call.
 */
#include <stdlib.h>

#include "common/writing/column_insert.h"
#include "common/writing/connection.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
#include "strov2/dataset.h"

namespace {

int setMetaDataList(Dataset *dataset, int32_t type, const char *const *names, const char *const *values, int32_t count)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    // Only the two arrays are checked here. A null text inside them is bound as SQL NULL and
    // stored.
    if (count > 0 && (names == nullptr || values == nullptr)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    for (int32_t i = 0; i < count; i++) {
        if (!setMetaData(dataset, type, names[i], values[i])) return 0;
    }
    return 1;
}

} // namespace

extern "C" {

int32_t setMetaData(Dataset *dataset, int32_t type, const char *name, const char *value)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    Statement insert;
    // A null name or value is stored as NULL, since binding a null pointer binds NULL. The chain
    // stops at the first failing call, so the message reported is that call's.
    if (insert.prepare(dataset->db, "INSERT INTO meta_data (type, name, value) VALUES ( ?, ?, ?);") != SQLITE_OK ||
        sqlite3_bind_int(insert, 1, type) != SQLITE_OK ||
        sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(insert, 3, value, -1, SQLITE_TRANSIENT) != SQLITE_OK || sqlite3_step(insert) != SQLITE_DONE ||
        insert.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

int32_t updateMetaData(Dataset *dataset, int32_t type, const char *name, const char *value)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    Statement update;
    // The parameters follow the statement's order: value first, then type and name. An UPDATE
    // matching no entry still ends in SQLITE_DONE, hence the result 1.
    if (update.prepare(dataset->db, "UPDATE meta_data SET value=? WHERE type=? AND name=?;") != SQLITE_OK ||
        sqlite3_bind_text(update, 1, value, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_int(update, 2, type) != SQLITE_OK ||
        sqlite3_bind_text(update, 3, name, -1, SQLITE_TRANSIENT) != SQLITE_OK || sqlite3_step(update) != SQLITE_DONE ||
        update.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

int32_t setDatasetMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count)
{
    return setMetaDataList(dataset, 1, names, values, count);
}

int32_t setColumnPropertyMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count)
{
    return setMetaDataList(dataset, 2, names, values, count);
}

int32_t addColumnProperties(Dataset *dataset, const char *const *names, int32_t count)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    // Keeps a negative count from reaching propertyCount.
    if (count < 0) count = 0;
    if (!textsPresent(names, count)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    for (int32_t i = 0; i < count; i++) {
        // %q doubles single quotes, so the name it's becomes 'it''s' and stays one identifier.
        SqlText sql(sqlite3_mprintf("ALTER TABLE col_data ADD COLUMN '%q';", names[i]));
        if (sql.text == nullptr) {
            reportCode(dataset, SQLITE_NOMEM);
            return 0;
        }
        // Columns added before a failure stay in the open transaction, while the handle keeps its
        // previous names.
        if (!execute(dataset->db, sql, dataset->errorCallback)) return 0;
    }
    int copied;
    // The copies are made before the old names are released, so a failed allocation leaves the
    // handle's list intact.
    char **copies = copyNames(names, count, &copied);
    if (!copied) {
        reportCode(dataset, SQLITE_NOMEM);
        return 0;
    }
    releaseNames(dataset->propertyNames, dataset->propertyCount);
    dataset->propertyNames = copies;
    dataset->propertyCount = count;
    return 1;
}

int32_t setColumnPropertyIntValues(Dataset *dataset, const char *propertyName, const int32_t *values,
                                   ProgressCallback progress)
{
    if (dataset == nullptr || propertyName == nullptr || values == nullptr) return 0;
    if (!runIsOpen(dataset)) return 0;
    int64_t columns = 0;
    {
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
    // Keeps i + 1, bound below as an int, from overflowing.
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
        // With values 5, -1, 7 the rows with ids 1 and 3 are updated, row 2 keeps what it had, and
        // progress gets 0 and 2.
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
        // SQLite refuses new bindings on a stepped statement until it is reset.
        sqlite3_reset(update);
        // A stop keeps the values stored so far, including this one, in the open transaction.
        if (progress != nullptr && progress(i) == 0) return 0;
    }
    // The statement is still null when every value was -1 or there are no columns.
    if (update.stmt != nullptr && update.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

} // extern "C"
