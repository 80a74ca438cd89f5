#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/rules/schema_rule.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
#include "strov3/dataset.h"

namespace {

// Host names enter statement text between single quotes with inner quotes
// doubled ('%q'), so that any name denotes exactly that table or column;
// sqlite3_mprintf puts no limit on their length.
int prepareUpdate(Dataset *dataset, Statement &update, const char *tableName, const char *fieldName)
{
    SqlText sql(sqlite3_mprintf("UPDATE '%q' SET '%q' = ? WHERE id = ?;", tableName, fieldName));
    if (sql.text == nullptr) {
        reportCode(dataset, SQLITE_NOMEM);
        return 0;
    }
    if (update.prepare(dataset->db, sql) != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return 1;
}

// Value i goes to the row whose id is i + 1. bind(statement, i, &length)
// binds value i as parameter 1 and gives its length in bytes (texts only).
// Returns 1 when every value was stored, 0 when one failed (reported) or the
// progress callback stopped the run (silent); *width is the longest length.
// present says whether the count values are there to read.
template <typename Bind>
int32_t setValues(Dataset *dataset, const char *tableName, const char *fieldName, int32_t count, int present,
                  ProgressCallback progress, Bind bind, int64_t *width)
{
    if (dataset == nullptr || count == 0) return 0;
    if (!runIsOpen(dataset)) return 0;
    if (!present) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    Statement update;
    if (!prepareUpdate(dataset, update, tableName, fieldName)) return 0;
    *width = 0;
    for (int32_t i = 0; i < count; i++) {
        int64_t length = 0;
        if (bind(update, i, &length) != SQLITE_OK ||
            sqlite3_bind_int64(update, 2, static_cast<sqlite3_int64>(i) + 1) != SQLITE_OK ||
            sqlite3_step(update) != SQLITE_DONE) {
            reportError(dataset);
            return 0;
        }
        if (progress != nullptr && progress(i) == 0) return 0;
        sqlite3_reset(update);
        if (length > *width) *width = length;
    }
    return 1;
}

const char *const rowKeyNames[] = {"rowid", "oid", "_rowid_"};

/* Whether the field would be the third of meta_data's columns named rowid,
   oid and _rowid_, which would leave its row key, the order of its entries,
   no name; reopen and the reader refuse such a file. 1 when it would, 0 when
   not, -1 when the columns cannot be listed (reported). */
int hidesEntryOrder(Dataset *dataset, const char *tableName, const char *fieldName)
{
    if (sqlite3_stricmp(tableName, "meta_data") != 0 || !isRowKeyName(fieldName)) return 0;
    Statement columns;
    if (columns.prepare(dataset->db, "SELECT name FROM pragma_table_xinfo('meta_data');") != SQLITE_OK) {
        reportError(dataset);
        return -1;
    }
    int taken = 0; // the other two names
    int rc;
    while ((rc = sqlite3_step(columns)) == SQLITE_ROW) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(columns, 0));
        if (name == nullptr) continue;
        // The field's own name taken: SQLite refuses the duplicate itself.
        if (sqlite3_stricmp(name, fieldName) == 0) return 0;
        for (const char *key : rowKeyNames) taken += sqlite3_stricmp(name, key) == 0;
    }
    if (rc != SQLITE_DONE) {
        reportError(dataset);
        return -1;
    }
    return taken == 2;
}

} // namespace

extern "C" {

int32_t addAuxField(Dataset *dataset, const char *tableName, const char *fieldName)
{
    if (dataset == nullptr) return 0;
    if (!runIsOpen(dataset)) return 0;
    const int hides = hidesEntryOrder(dataset, tableName, fieldName);
    if (hides != 0) {
        if (hides > 0)
            dataset->errorCallback("table meta_data: a third field named rowid, oid or _rowid_ would hide the order of "
                                   "its rows");
        return 0;
    }
    SqlText sql(sqlite3_mprintf("ALTER TABLE '%q' ADD COLUMN '%q';", tableName, fieldName));
    if (sql.text == nullptr) {
        reportCode(dataset, SQLITE_NOMEM);
        return 0;
    }
    if (sqlite3_exec(dataset->db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return setMetaData(dataset, tableName, "aux_field", fieldName, nullptr, 0, 0);
}

int32_t setAuxFieldIntValues(Dataset *dataset, const char *tableName, const char *fieldName, const int32_t *values,
                             int32_t count, ProgressCallback progress)
{
    int64_t width;
    return setValues(
        dataset, tableName, fieldName, count, values != nullptr || count < 0, progress,
        [values](sqlite3_stmt *update, int32_t i, int64_t *) { return sqlite3_bind_int(update, 1, values[i]); },
        &width);
}

int32_t setAuxFieldDoubleValues(Dataset *dataset, const char *tableName, const char *fieldName, const double *values,
                                int32_t count, ProgressCallback progress)
{
    int64_t width;
    return setValues(
        dataset, tableName, fieldName, count, values != nullptr || count < 0, progress,
        [values](sqlite3_stmt *update, int32_t i, int64_t *) { return sqlite3_bind_double(update, 1, values[i]); },
        &width);
}

int32_t setAuxFieldStringValues(Dataset *dataset, const char *tableName, const char *fieldName,
                                const char *const *values, int32_t count, ProgressCallback progress)
{
    int64_t width = 0;
    int32_t stored = setValues(
        dataset, tableName, fieldName, count, textsPresent(values, count), progress,
        [values](sqlite3_stmt *update, int32_t i, int64_t *length) {
            *length = static_cast<int64_t>(strlen(values[i]));
            return sqlite3_bind_text64(update, 1, values[i], static_cast<sqlite3_uint64>(*length), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        },
        &width);
    if (!stored) return 0;
    return addWidthEntry(dataset, tableName, "field_max_char_width", fieldName, width);
}

} // extern "C"
