/*
 * Stores the host's arrays as rows of col_data, one column per call. Each exported writer derives
 * the blob's length in bytes from the handle's row count and passes it with the type code and
 * format to writeColumn. That function picks the prepared statement, refuses a handle or arrays it
 * cannot use, inserts, and feeds the name into the digest that endDataset stores.
 */
#include "common/column_insert.h"
#include "common/md5.h"
#include "common/values.h"
#include "strov3/dataset.h"

namespace {

enum ColumnType { boolColumn = 1, intColumn = 2, doubleColumn = 3, floatColumn = 4, stringColumn = 5, str4Column = 21 };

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

int32_t rowCountOf(Dataset *dataset)
{
    // The writers compute a length before writeColumn checks the handle, so a null one must give 0
    // here instead of being read.
    return dataset != nullptr ? dataset->rowCount : 0;
}

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *bits, int32_t format)
{
    // Ten rows take 2 bytes. The final 0 stands where the writers of whole numbers pass their
    // element size.
    return writeColumn(dataset, plainColumn(name, boolColumn, format, bits, bitPackedLength(rowCountOf(dataset)), 0));
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format)
{
    // Widened before multiplying: 600,000,000 rows make 2,400,000,000 bytes, more than an int32_t
    // holds.
    int64_t length = 4 * static_cast<int64_t>(rowCountOf(dataset));
    return writeColumn(dataset, plainColumn(name, intColumn, format, values, length, 4));
}

int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format)
{
    int64_t length = 4 * static_cast<int64_t>(rowCountOf(dataset));
    return writeColumn(dataset, plainColumn(name, floatColumn, format, values, length, 4));
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format)
{
    int64_t length = 8 * static_cast<int64_t>(rowCountOf(dataset));
    return writeColumn(dataset, plainColumn(name, doubleColumn, format, values, length, 8));
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t count, int32_t format)
{
    // Counts the codes alone, 4 bytes per row; the strings travel separately with their own count.
    int64_t length = 4 * static_cast<int64_t>(rowCountOf(dataset));
    return writeColumn(
        dataset, ColumnInsert{name, stringColumn, true, format, blobStringList, strings, count, codes, length, 4});
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t count, int32_t format)
{
    // Two bits hold at most four codes; refused silently, before anything else.
    if (count > 4) return 0;
    // Format 3 stores no string list; the strings are not read.
    StringListKind list = format == 3 ? nullStringList : blobStringList;
    // Four codes share a byte, so 5 rows take 2 bytes. Format 3 still goes through
    // insertStringColumn, since its list kind is not noStringList.
    return writeColumn(dataset, ColumnInsert{name, str4Column, true, format, list, strings, count, codes,
                                             str4PackedLength(rowCountOf(dataset)), 0});
}

} // extern "C"
