#include <stdlib.h>
#include <string.h>

#include "common/md5.h"
#include "common/sqlite_support.h"
#include "common/values.h"
#include "strov3/dataset.h"

namespace {

enum ColumnType { boolColumn = 1, intColumn = 2, doubleColumn = 3, floatColumn = 4, stringColumn = 5, str4Column = 21 };

// The string table of a string or Str4 column, bound as parameter 4 of
// insertStringColumn.
struct StringTable {
    const char *const *texts;
    int32_t count;
    bool null; // a Str4 column of format 3: NULL, texts not read
};

// The data blob: its bytes, its length and, for numeric elements, their size
// (a working copy is swapped element by element when the host's byte order
// is not the file's).
struct ColumnData {
    const void *bytes;
    int64_t length;
    int elementSize; // 0 for bit-packed and 2-bit codes
};

int bindStringTable(sqlite3_stmt *insert, const StringTable &table)
{
    if (table.null) return sqlite3_bind_null(insert, 4);
    int64_t length = 0;
    char *block = packStringList(table.texts, table.count, &length);
    if (block == nullptr) return ownAllocationFailed;
    return bindBlobOwned(insert, 4, block, length);
}

// One insert of one row of col_data; table is null for the statement without
// string_values.
int32_t writeColumn(Dataset *dataset, sqlite3_stmt *insert, const char *name, ColumnType type, int32_t format,
                    const StringTable *table, const ColumnData &data)
{
    if (dataset == nullptr) return 0;
    // A handle from openStrov alone has neither insert statements nor digests.
    if (insert == nullptr || dataset->columnNameDigest == nullptr) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!runIsOpen(dataset)) return 0;
    if (name == nullptr || (data.bytes == nullptr && data.length > 0) ||
        (table != nullptr && !table->null && !textsPresent(table->texts, table->count))) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }

    ResetOnExit reset(insert);
    int rc = sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(insert, 2, type);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(insert, 3, format);
    if (rc == SQLITE_OK && table != nullptr) rc = bindStringTable(insert, *table);
    if (rc == SQLITE_OK) {
        rc = bindColumnData(insert, table != nullptr ? 5 : 4, data.bytes, data.length, data.elementSize,
                            dataset->nativeByteOrder);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    if (rc != SQLITE_OK) {
        dataset->errorCallback(failureMessage(dataset->db, rc));
        return 0;
    }
    md5UpdateText(dataset->columnNameDigest, name);
    return 1;
}

int32_t rowCountOf(Dataset *dataset) { return dataset != nullptr ? dataset->rowCount : 0; }

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *bits, int32_t format)
{
    ColumnData data{bits, bitPackedLength(rowCountOf(dataset)), 0};
    return writeColumn(dataset, dataset ? dataset->insertColumn : nullptr, name, boolColumn, format, nullptr, data);
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format)
{
    ColumnData data{values, 4 * static_cast<int64_t>(rowCountOf(dataset)), 4};
    return writeColumn(dataset, dataset ? dataset->insertColumn : nullptr, name, intColumn, format, nullptr, data);
}

int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format)
{
    ColumnData data{values, 4 * static_cast<int64_t>(rowCountOf(dataset)), 4};
    return writeColumn(dataset, dataset ? dataset->insertColumn : nullptr, name, floatColumn, format, nullptr, data);
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format)
{
    ColumnData data{values, 8 * static_cast<int64_t>(rowCountOf(dataset)), 8};
    return writeColumn(dataset, dataset ? dataset->insertColumn : nullptr, name, doubleColumn, format, nullptr, data);
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t count, int32_t format)
{
    ColumnData data{codes, 4 * static_cast<int64_t>(rowCountOf(dataset)), 4};
    StringTable table{strings, count, false};
    return writeColumn(dataset, dataset ? dataset->insertStringColumn : nullptr, name, stringColumn, format, &table,
                       data);
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t count, int32_t format)
{
    // Two bits hold at most four codes; refused silently, before anything else.
    if (count > 4) return 0;
    ColumnData data{codes, str4PackedLength(rowCountOf(dataset)), 0};
    StringTable table{strings, count, format == 3};
    return writeColumn(dataset, dataset ? dataset->insertStringColumn : nullptr, name, str4Column, format, &table,
                       data);
}

} // extern "C"
