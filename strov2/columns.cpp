#include <stdlib.h>
#include <string.h>

#include "common/md5.h"
#include "common/sqlite_support.h"
#include "common/values.h"
#include "strov2/dataset.h"

namespace {

enum ColumnType { boolColumn = 1, intColumn = 2, doubleColumn = 3, floatColumn = 4, strColumn = 5, str4Column = 21 };

// What one writer call stores, besides its property values.
struct ColumnWrite {
    const char *name;
    int32_t type;
    int32_t format;
    const void *data;
    int64_t length;            // bytes of data
    int elementSize;           // 4 or 8 for numbers, 0 for packed bytes
    int hasStrings;            // string and Str4 columns
    const char *const *strings;
    int32_t stringCount;
    int stringsAsText;         // Str4 lists are stored as TEXT, string lists as BLOB
};

// Stores the column's property values, as texts, into the row just inserted.
int applyColumnProperties(Dataset *dataset, const char *const *propertyValues)
{
    if (propertyValues == nullptr) return 1;
    for (int32_t i = 0; i < dataset->propertyCount; i++) {
        if (propertyValues[i] == nullptr) continue;
        SqlText sql(sqlite3_mprintf("UPDATE col_data SET '%q'=? WHERE id=(SELECT MAX(id) FROM col_data);",
                                    dataset->propertyNames[i]));
        if (sql.text == nullptr) {
            reportCode(dataset, SQLITE_NOMEM);
            return 0;
        }
        Statement update;
        if (update.prepare(dataset->db, sql) != SQLITE_OK ||
            sqlite3_bind_text(update, 1, propertyValues[i], -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_step(update) != SQLITE_DONE || update.finalize() != SQLITE_OK) {
            reportError(dataset);
            return 0;
        }
    }
    return 1;
}

int writeColumn(Dataset *dataset, sqlite3_stmt *stmt, const ColumnWrite &column,
                const char *const *propertyValues)
{
    if (column.name == nullptr || (column.data == nullptr && column.length > 0) ||
        (column.hasStrings && !textsPresent(column.strings, column.stringCount))) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    {
        ResetOnExit reset(stmt);
        int rc = sqlite3_bind_text(stmt, 1, column.name, -1, SQLITE_TRANSIENT);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 2, column.type);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 3, column.format);
        int dataIndex = 4;
        if (rc == SQLITE_OK && column.hasStrings) {
            int64_t listLength = 0;
            char *list = packStringList(column.strings, column.stringCount, &listLength);
            if (list == nullptr) {
                reportCode(dataset, SQLITE_NOMEM);
                return 0;
            }
            // SQLite owns the list from here on, also when the bind fails.
            rc = column.stringsAsText ? bindTextOwned(stmt, 4, list, listLength)
                                      : bindBlobOwned(stmt, 4, list, listLength);
            dataIndex = 5;
        }
        if (rc == SQLITE_OK) {
            rc = bindColumnData(stmt, dataIndex, column.data, column.length, column.elementSize,
                                dataset->nativeByteOrder);
        }
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        if (rc != SQLITE_OK) {
            dataset->errorCallback(failureMessage(dataset->db, rc));
            return 0;
        }
    }
    // The row stays whatever becomes of its properties, so its name belongs in
    // the digest of the file's columns.
    md5UpdateText(dataset->columnNameDigest, column.name);
    return applyColumnProperties(dataset, propertyValues);
}

int64_t numericLength(Dataset *dataset, int elementSize)
{
    return static_cast<int64_t>(dataset->rowCount) * elementSize;
}

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *flags, int32_t format,
                      const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnWrite column = {name, boolColumn, format, flags, bitPackedLength(dataset->rowCount), 0, 0, nullptr, 0, 0};
    return writeColumn(dataset, dataset->insertColumn, column, propertyValues);
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format,
                     const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnWrite column = {name, intColumn, format, values, numericLength(dataset, 4), 4, 0, nullptr, 0, 0};
    return writeColumn(dataset, dataset->insertColumn, column, propertyValues);
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format,
                        const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnWrite column = {name, doubleColumn, format, values, numericLength(dataset, 8), 8, 0, nullptr, 0, 0};
    return writeColumn(dataset, dataset->insertColumn, column, propertyValues);
}

int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format,
                       const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnWrite column = {name, floatColumn, format, values, numericLength(dataset, 4), 4, 0, nullptr, 0, 0};
    return writeColumn(dataset, dataset->insertColumn, column, propertyValues);
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t stringCount, int32_t format, const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnWrite column = {name, strColumn, format, codes, numericLength(dataset, 4), 4, 1, strings, stringCount, 0};
    return writeColumn(dataset, dataset->insertStringColumn, column, propertyValues);
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t stringCount, int32_t format, const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    // A silent refusal: two bits per row cannot select a fifth string.
    if (stringCount > 4) return 0;
    ColumnWrite column = {name, str4Column, format, codes, str4PackedLength(dataset->rowCount), 0, 1,
                          strings, stringCount, 1};
    return writeColumn(dataset, dataset->insertStringColumn, column, propertyValues);
}

int32_t updateFloatColumn(Dataset *dataset, int32_t columnId, const float *values)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    int64_t length = numericLength(dataset, 4);
    if (values == nullptr && length > 0) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    // Finalized before returning, so nothing keeps pointing into the host's
    // array.
    Statement update;
    int rc = update.prepare(dataset->db, "UPDATE col_data SET data = ? WHERE col_data.id=?;");
    if (rc == SQLITE_OK) rc = bindColumnData(update, 1, values, length, 4, dataset->nativeByteOrder);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(update, 2, columnId);
    if (rc == SQLITE_OK) rc = sqlite3_step(update) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    if (rc == SQLITE_OK) rc = update.finalize();
    if (rc != SQLITE_OK) {
        dataset->errorCallback(failureMessage(dataset->db, rc));
        return 0;
    }
    return 1;
}

} // extern "C"
