#include "common/rules/format_kinds.h"
#include "common/writing/column_insert.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
#include "strov1/dataset.h"

namespace {

// Bytes of an N-row column of the type, N being the dataset's row count.
int64_t columnLength(const Dataset *dataset, int32_t type)
{
    return bytesForRows(1, type, dataset->rowCount);
}

// Writes a column's row through insertStringColumn when it has a string list
// and insertColumn otherwise; the row stays even when a property then fails.
// Version 1 stores every array as the host passed it.
int writeColumn(Dataset *dataset, const ColumnInsert &column, const char *const *propertyValues)
{
    if (!columnArraysPresent(column)) return refuse();
    sqlite3_stmt *insert = column.list != noStringList ? dataset->insertStringColumn : dataset->insertColumn;
    if (!insertColumn(insert, column, dataset->nativeByteOrder, printSqliteError)) return 0;
    ColumnProperties properties = {dataset->propertyCount, dataset->propertyNames,
                                   "UPDATE col_data SET '%q' = ? WHERE id = (SELECT MAX(id) FROM col_data);", false};
    return applyColumnProperties(dataset->db, properties, propertyValues, printSqliteError);
}

// A column of insertColumn: no format, no string list.
ColumnInsert bytesColumn(const char *name, int32_t type, const void *data, int64_t length)
{
    return ColumnInsert{name, type, false, 0, noStringList, nullptr, 0, data, length, 0};
}

// A column of insertStringColumn: a string column's list is a blob, a Str4
// column's a text of the list's full length (NULs included).
ColumnInsert listColumn(const char *name, int32_t type, const void *data, int64_t length, const char *const *texts,
                        int32_t textCount, int32_t stringFormat)
{
    StringListKind list = type == v1::typeStr4 ? textStringList : blobStringList;
    return ColumnInsert{name, type, true, stringFormat, list, texts, textCount, data, length, 0};
}

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *values,
                      const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    return writeColumn(dataset, bytesColumn(name, v1::typeBoolBytes, values, columnLength(dataset, v1::typeBoolBytes)),
                       propertyValues);
}

int32_t addPackedBoolColumn(Dataset *dataset, const char *name, const uint32_t *words, int32_t wordCount,
                            const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    if (wordCount < 0) return refuse();
    // The host chose how many 32-bit words hold its rows.
    int64_t length = 4 * static_cast<int64_t>(wordCount);
    return writeColumn(dataset, bytesColumn(name, v1::typePackedBool, words, length), propertyValues);
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    return writeColumn(dataset, bytesColumn(name, v1::typeInt32, values, columnLength(dataset, v1::typeInt32)),
                       propertyValues);
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    return writeColumn(dataset, bytesColumn(name, v1::typeDouble, values, columnLength(dataset, v1::typeDouble)),
                       propertyValues);
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *texts,
                     int32_t textCount, int32_t stringFormat, const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = columnLength(dataset, v1::typeString);
    return writeColumn(dataset, listColumn(name, v1::typeString, codes, length, texts, textCount, stringFormat),
                       propertyValues);
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *texts,
                      int32_t textCount, int32_t stringFormat, const char *const *propertyValues)
{
    // A Str4 code selects one of four texts; more is refused without a word.
    if (textCount > 4) return 0;
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = columnLength(dataset, v1::typeStr4);
    return writeColumn(dataset, listColumn(name, v1::typeStr4, codes, length, texts, textCount, stringFormat),
                       propertyValues);
}

} // extern "C"
