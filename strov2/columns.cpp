/*
 * Writes typed columns as rows of col_data and replaces the data of an existing float column. Each
 * add function describes its column in a ColumnInsert, with type, format, data length and element
 * size, and hands it to writeColumn, which picks the prepared insert, adds the name to the digest
 * and then sets the properties. The entry points return 0 without a report for a null handle, as
 * there is no callback to reach, and check that the transaction is open before using their arrays.
 */
#include "common/column_insert.h"
#include "common/md5.h"
#include "common/sqlite_support.h"
#include "common/values.h"
#include "strov2/dataset.h"

namespace {

enum ColumnType { boolColumn = 1, intColumn = 2, doubleColumn = 3, floatColumn = 4, strColumn = 5, str4Column = 21 };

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

// Widened before multiplying: 300,000,000 rows of 8 bytes make 2,400,000,000, more than an int32_t
// holds.
int64_t numericLength(Dataset *dataset, int elementSize)
{
    return static_cast<int64_t>(dataset->rowCount) * elementSize;
}

} // namespace

extern "C" {

// The flags arrive already packed, with a length taken from the row count by bitPackedLength. The
// element size is 0, where the numeric columns give their width in bytes.
int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *flags, int32_t format,
                      const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnInsert column = plainColumn(name, boolColumn, format, flags, bitPackedLength(dataset->rowCount), 0);
    return writeColumn(dataset, column, propertyValues);
}

// values must hold rowCount entries: 10 rows give a length of 40 bytes.
int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format,
                     const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    return writeColumn(dataset, plainColumn(name, intColumn, format, values, numericLength(dataset, 4), 4),
                       propertyValues);
}

// Eight bytes per value, so 10 rows give a length of 80.
int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format,
                        const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    return writeColumn(dataset, plainColumn(name, doubleColumn, format, values, numericLength(dataset, 8), 8),
                       propertyValues);
}

int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format,
                       const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    return writeColumn(dataset, plainColumn(name, floatColumn, format, values, numericLength(dataset, 4), 4),
                       propertyValues);
}

// The codes are the column's data, one 4-byte integer per row, and the strings travel beside them
// as a list with its own count. That list makes writeColumn use insertStringColumn.
int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t stringCount, int32_t format, const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    ColumnInsert column = {
        name, strColumn, true, format, blobStringList, strings, stringCount, codes, numericLength(dataset, 4), 4};
    return writeColumn(dataset, column, propertyValues);
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t stringCount, int32_t format, const char *const *propertyValues)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    // A silent refusal: two bits per row cannot select a fifth string.
    if (stringCount > 4) return 0;
    // Differs from addStrColumn in its list kind, its packed length and its element size of 0,
    // since the codes are packed bits and not whole integers.
    ColumnInsert column = {name,
                           str4Column,
                           true,
                           format,
                           textStringList,
                           strings,
                           stringCount,
                           codes,
                           str4PackedLength(dataset->rowCount),
                           0};
    return writeColumn(dataset, column, propertyValues);
}

// Replaces only the data: name, format, properties and the name digest stay as they are. values
// must hold rowCount floats, and null passes only when there are no rows. An id that matches no
// row changes nothing and still gives 1.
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
    // Each step runs only while rc is SQLITE_OK, so the first failure is the one reported.
    if (rc == SQLITE_OK) rc = bindColumnData(update, 1, values, length, 4, dataset->nativeByteOrder);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(update, 2, columnId);
    // A finished update gives SQLITE_DONE, not SQLITE_OK, so the result is mapped to keep the
    // chain going.
    if (rc == SQLITE_OK) rc = sqlite3_step(update) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    if (rc == SQLITE_OK) rc = update.finalize();
    if (rc != SQLITE_OK) {
        dataset->errorCallback(failureMessage(dataset->db, rc));
        return 0;
    }
    return 1;
}

} // extern "C"
