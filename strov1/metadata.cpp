#include "common/writing/column_insert.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
#include "strov1/dataset.h"

int addMetaEntry(Dataset *dataset, const char *name, const char *value)
{
    Statement insert;
    // A null value is bound as NULL. The first step that fails ends the chain, so the message
    // printed belongs to it.
    if (insert.prepare(dataset->db, "INSERT INTO meta_data (name, value) VALUES ( ?, ?);") != SQLITE_OK ||
        sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(insert, 2, value, -1, SQLITE_TRANSIENT) != SQLITE_OK || sqlite3_step(insert) != SQLITE_DONE ||
        insert.finalize() != SQLITE_OK) {
        printError(dataset->db);
        return 0;
    }
    return 1;
}

extern "C" {

int32_t setDatasetMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    // Comes before the array check: an empty list with null arrays succeeds.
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
    if (dataset == nullptr || count < 0 || !textsPresent(names, count)) return refuse();

    for (int32_t i = 0; i < count; i++) {
        // A column name cannot be bound, so it is quoted into the text; %q doubles any single
        // quote in it. A name the table already has makes the statement fail.
        SqlText sql(sqlite3_mprintf("ALTER TABLE col_data ADD COLUMN '%q' TEXT;", names[i]));
        if (sql.text == nullptr) {
            printCode(SQLITE_NOMEM);
            return 0;
        }
        if (!execute(dataset, sql)) return 0;
    }
    int copied;
    char **copies = copyNames(names, count, &copied);
    if (!copied) {
        printCode(SQLITE_NOMEM);
        return 0;
    }
    // Old names are freed with the old count, and only once the new copies exist.
    releaseNames(dataset->propertyNames, dataset->propertyCount);
    dataset->propertyNames = copies;
    dataset->propertyCount = count;
    return 1;
}

} // extern "C"
