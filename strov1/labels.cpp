#include "common/writing/sqlite_support.h"
#include "strov1/dataset.h"

extern "C" {

int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels)
{
    if (dataset == nullptr) return refuse();
    if (!runIsOpen(dataset)) return 0;
    if (labels == nullptr && dataset->rowCount > 0) return refuse();
    // A second call fails here: the column exists.
    if (!execute(dataset, "ALTER TABLE row_data ADD COLUMN label TEXT;")) return 0;
    if (!addMetaEntry(dataset, "Row Label Header", header)) return 0;

    // One statement stepped per row rather than one parsed per row; the rows
    // are the same.
    Statement update;
    if (update.prepare(dataset->db, "UPDATE row_data SET label = ? WHERE id = ?;") != SQLITE_OK) {
        printError(dataset->db);
        return 0;
    }
    // SQLite copies each label into its row during the step, and the statement
    // is finalized before the host's texts could change.
    for (int32_t i = 0; i < dataset->rowCount; i++) {
        if (sqlite3_bind_text(update, 1, labels[i], -1, SQLITE_STATIC) != SQLITE_OK ||
            sqlite3_bind_int(update, 2, i + 1) != SQLITE_OK || sqlite3_step(update) != SQLITE_DONE) {
            printError(dataset->db);
            return 0;
        }
        sqlite3_reset(update);
    }
    return 1;
}

} // extern "C"
