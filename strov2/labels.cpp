#include "common/rules/md5.h"
#include "common/writing/connection.h"
#include "common/writing/label_rows.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
#include "strov2/dataset.h"

namespace {

// Stores label i through insert, which takes the row's id (i + 1) and the
// label, and feeds it to the row digest. SQLite copies the label into the row
// during the step; the binding is cleared before the host's text could change.
int storeLabel(Dataset *dataset, sqlite3_stmt *insert, int32_t i, const char *label)
{
    int ok = sqlite3_bind_int(insert, 1, i + 1) == SQLITE_OK &&
             sqlite3_bind_text(insert, 2, label, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(insert) == SQLITE_DONE;
    if (!ok) reportError(dataset);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (!ok) return 0;
    md5UpdateText(dataset->rowLabelDigest, label);
    return 1;
}

} // namespace

extern "C" {

int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (!textsPresent(labels, dataset->rowCount)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!execute(dataset->db, "ALTER TABLE row_data ADD COLUMN label TEXT;", dataset->errorCallback)) return 0;
    if (!setMetaData(dataset, 1, "Row Label Header", header)) return 0;

    int64_t width = 0;
    return insertLabelRows(dataset->db, labels, dataset->rowCount, dataset->rowLabelDigest, &width, nullptr,
                           dataset->errorCallback) == labelRowsStored;
}

int32_t updateRowLabels(Dataset *dataset, const char * /* header: the existing entry stays */,
                        const char *const *labels)
{
    if (dataset == nullptr || !runIsOpen(dataset)) return 0;
    if (!textsPresent(labels, dataset->rowCount)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!execute(dataset->db, "delete from row_data;", dataset->errorCallback)) return 0;

    // Prepared at the first row, where a file without the label column fails.
    Statement insert;
    for (int32_t i = 0; i < dataset->rowCount; i++) {
        if (insert.stmt == nullptr &&
            insert.prepare(dataset->db, "INSERT INTO row_data (id, label) VALUES ( ?, ? );") != SQLITE_OK) {
            reportError(dataset);
            return 0;
        }
        if (!storeLabel(dataset, insert, i, labels[i])) return 0;
    }
    if (insert.stmt != nullptr && insert.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return execute(dataset->db, "delete from meta_data where name='ColNameMD5'", dataset->errorCallback) &&
           execute(dataset->db, "delete from meta_data where name='RowLabelMD5'", dataset->errorCallback);
}

} // extern "C"
