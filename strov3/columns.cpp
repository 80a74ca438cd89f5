#include "common/rules/format_kinds.h"
#include "common/rules/md5.h"
#include "common/writing/column_insert.h"
#include "common/writing/values.h"
#include "strov3/dataset.h"

namespace {

// One insert of one row of col_data, through insertStringColumn when the
// column has a string list and insertColumn otherwise.
int32_t writeColumn(Dataset *dataset, const ColumnInsert &column)
{
    if (dataset == nullptr) return 0;
    sqlite3_stmt *insert = column.list != noStringList ? dataset->insertStringColumn : dataset->insertColumn;
    // A handle from openStrov alone has neither insert statements nor digests.
    if (insert == nullptr || dataset->columnNameDigest == nullptr) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!runIsOpen(dataset)) return 0;
    if (column.name == nullptr || !columnArraysPresent(column)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!insertColumn(insert, column, dataset->nativeByteOrder, dataset->errorCallback)) return 0;
    // Fed only after the insert succeeded, so a refused column leaves no trace in the digest.
    md5UpdateText(dataset->columnNameDigest, column.name);
    return 1;
}

// Bytes of an N-row column of the type, N being the dataset's row count.
int64_t columnLength(const Dataset *dataset, int32_t type)
{
    return bytesForRows(3, type, dataset != nullptr ? dataset->rowCount : 0);
}

// A column of numbers in the file's byte order, each of its kind's size.
ColumnInsert numberColumn(const Dataset *dataset, const char *name, int32_t type, int32_t format, const void *values)
{
    return plainColumn(name, type, format, values, columnLength(dataset, type), kindShape(3, type).elementSize);
}

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *bits, int32_t format)
{
    return writeColumn(dataset,
                       plainColumn(name, v23::typeBool, format, bits, columnLength(dataset, v23::typeBool), 0));
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format)
{
    return writeColumn(dataset, numberColumn(dataset, name, v23::typeInt32, format, values));
}

int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format)
{
    return writeColumn(dataset, numberColumn(dataset, name, v23::typeFloat, format, values));
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format)
{
    return writeColumn(dataset, numberColumn(dataset, name, v23::typeDouble, format, values));
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t count, int32_t format)
{
    int64_t length = columnLength(dataset, v23::typeString);
    return writeColumn(dataset, ColumnInsert{name, v23::typeString, true, format, blobStringList, strings, count, codes,
                                             length, kindShape(3, v23::typeString).elementSize});
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t count, int32_t format)
{
    // Two bits hold at most four codes; refused silently, before anything else.
    if (count > 4) return 0;
    // This format stores no string list; the strings are not read.
    StringListKind list = format == str4FormatWithoutTable ? nullStringList : blobStringList;
    return writeColumn(dataset, ColumnInsert{name, v23::typeStr4, true, format, list, strings, count, codes,
                                             columnLength(dataset, v23::typeStr4), 0});
}

} // extern "C"
