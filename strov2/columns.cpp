#include "common/rules/format_kinds.h"
#include "common/rules/md5.h"
#include "common/writing/column_insert.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
#include "strov2/dataset.h"

namespace {

// One insert of one row of col_data, through insertStringColumn when the
// column has a string list and insertColumn otherwise, then its property
// values into that row.
int writeColumn(Dataset *dataset, const ColumnInsert &column, const char *const *propertyValues)
{
    if (column.name == nullptr || !columnArraysPresent(column)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    sqlite3_stmt *insert = column.list != noStringList ? dataset->insertStringColumn : dataset->insertColumn;
    // Returning here keeps the name of a column that was not inserted out of the digest.
    if (!insertColumn(insert, column, dataset->nativeByteOrder, dataset->errorCallback)) return 0;
    // The row stays whatever becomes of its properties, so its name belongs in
    // the digest of the file's columns.
    md5UpdateText(dataset->columnNameDigest, column.name);
    // The text is a pattern: %q takes a property name, while the value is a parameter. MAX(id)
    // picks the row just inserted, so no other insert into col_data may come between.
    ColumnProperties properties = {dataset->propertyCount, dataset->propertyNames,
                                   "UPDATE col_data SET '%q'=? WHERE id=(SELECT MAX(id) FROM col_data);", true};
    return applyColumnProperties(dataset->db, properties, propertyValues, dataset->errorCallback);
}

// Bytes of an N-row column of the type, N being the dataset's row count.
int64_t columnLength(const Dataset *dataset, int32_t type)
{
    return bytesForRows(2, type, dataset->rowCount);
}

// A column of numbers in the file's byte order, each of its kind's size.
ColumnInsert numberColumn(const Dataset *dataset, const char *name, int32_t type, int32_t format, const void *values)
{
    return plainColumn(name, type, format, values, columnLength(dataset, type), kindShape(2, type).elementSize);
}

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *flags, int32_t format,
                      const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnInsert column = plainColumn(name, v23::typeBool, format, flags, columnLength(dataset, v23::typeBool), 0);
    return writeColumn(dataset, column, propertyValues);
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format,
                     const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    return writeColumn(dataset, numberColumn(dataset, name, v23::typeInt32, format, values), propertyValues);
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format,
                        const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    return writeColumn(dataset, numberColumn(dataset, name, v23::typeDouble, format, values), propertyValues);
}

int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format,
                       const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    return writeColumn(dataset, numberColumn(dataset, name, v23::typeFloat, format, values), propertyValues);
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t stringCount, int32_t format, const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnInsert column = {name,
                           v23::typeString,
                           true,
                           format,
                           blobStringList,
                           strings,
                           stringCount,
                           codes,
                           columnLength(dataset, v23::typeString),
                           kindShape(2, v23::typeString).elementSize};
    return writeColumn(dataset, column, propertyValues);
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t stringCount, int32_t format, const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    // A silent refusal: two bits per row cannot select a fifth string.
    if (stringCount > 4) return 0;
    ColumnInsert column = {name,
                           v23::typeStr4,
                           true,
                           format,
                           textStringList,
                           strings,
                           stringCount,
                           codes,
                           columnLength(dataset, v23::typeStr4),
                           0};
    return writeColumn(dataset, column, propertyValues);
}

int32_t updateFloatColumn(Dataset *dataset, int32_t columnId, const float *values)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    int64_t length = columnLength(dataset, v23::typeFloat);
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
