#include "common/sqlite_support.h"
#include "common/values.h"
#include "strov1/dataset.h"

namespace {

enum ColumnType { boolBytes = 0, packedBool = 1, int32Values = 2, doubleValues = 3, stringCodes = 4, str4Codes = 5 };

// Refuses an argument SQLite never sees, with its text for misuse.
int refuse()
{
    printCode(SQLITE_MISUSE);
    return 0;
}

// An array must be there wherever a length says there are bytes to read.
int present(const void *data, int64_t length) { return data != nullptr || length == 0; }

// Writes a column's row through insertColumn; the row stays even when a
// property then fails.
int addPlainColumn(Dataset *dataset, const char *name, ColumnType type, const void *data, int64_t length,
                   const char *const *propertyValues)
{
    {
        ResetOnExit insert(dataset->insertColumn);
        if (sqlite3_bind_text(insert.stmt, 1, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_int(insert.stmt, 2, type) != SQLITE_OK ||
            bindBlobNoCopy(insert.stmt, 3, data, length) != SQLITE_OK || sqlite3_step(insert.stmt) != SQLITE_DONE) {
            printError(dataset->db);
            return 0;
        }
    }
    return applyColumnProperties(dataset, propertyValues);
}

// The same through insertStringColumn, with the column's list of texts: a
// blob for string columns, a text of the list's full length (NULs included)
// for Str4 columns.
int addListColumn(Dataset *dataset, const char *name, ColumnType type, const void *data, int64_t length,
                  const char *const *texts, int32_t textCount, int32_t stringFormat,
                  const char *const *propertyValues)
{
    {
        ResetOnExit insert(dataset->insertStringColumn);
        if (sqlite3_bind_text(insert.stmt, 1, name, -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            sqlite3_bind_int(insert.stmt, 2, type) != SQLITE_OK ||
            sqlite3_bind_int(insert.stmt, 3, stringFormat) != SQLITE_OK) {
            printError(dataset->db);
            return 0;
        }
        int64_t listLength = 0;
        char *list = packStringList(texts, textCount, &listLength);
        if (list == nullptr) {
            printCode(SQLITE_NOMEM);
            return 0;
        }
        // SQLite owns the list from here, also when the bind fails.
        int rc = type == str4Codes ? bindTextOwned(insert.stmt, 4, list, listLength)
                                   : bindBlobOwned(insert.stmt, 4, list, listLength);
        if (rc != SQLITE_OK || bindBlobNoCopy(insert.stmt, 5, data, length) != SQLITE_OK ||
            sqlite3_step(insert.stmt) != SQLITE_DONE) {
            printError(dataset->db);
            return 0;
        }
    }
    return applyColumnProperties(dataset, propertyValues);
}

} // namespace

extern "C" {

int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *values,
                      const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = dataset->rowCount;
    if (!present(values, length)) return refuse();
    return addPlainColumn(dataset, name, boolBytes, values, length, propertyValues);
}

int32_t addPackedBoolColumn(Dataset *dataset, const char *name, const uint32_t *words, int32_t wordCount,
                            const char *const *propertyValues)
{
    int64_t length = 4 * static_cast<int64_t>(wordCount);
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    if (wordCount < 0 || !present(words, length)) return refuse();
    return addPlainColumn(dataset, name, packedBool, words, length, propertyValues);
}

int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = 4 * static_cast<int64_t>(dataset->rowCount);
    if (!present(values, length)) return refuse();
    return addPlainColumn(dataset, name, int32Values, values, length, propertyValues);
}

int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values,
                        const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = 8 * static_cast<int64_t>(dataset->rowCount);
    if (!present(values, length)) return refuse();
    return addPlainColumn(dataset, name, doubleValues, values, length, propertyValues);
}

int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *texts,
                     int32_t textCount, int32_t stringFormat, const char *const *propertyValues)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = 4 * static_cast<int64_t>(dataset->rowCount);
    if (!present(codes, length) || !textsPresent(texts, textCount)) return refuse();
    return addListColumn(dataset, name, stringCodes, codes, length, texts, textCount, stringFormat, propertyValues);
}

int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *texts,
                      int32_t textCount, int32_t stringFormat, const char *const *propertyValues)
{
    // A Str4 code selects one of four texts; more is refused without a word.
    if (textCount > 4) return 0;
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    int64_t length = str4PackedLength(dataset->rowCount);
    if (!present(codes, length) || !textsPresent(texts, textCount)) return refuse();
    return addListColumn(dataset, name, str4Codes, codes, length, texts, textCount, stringFormat, propertyValues);
}

} // extern "C"
