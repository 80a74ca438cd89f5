#include <string.h>

#include "common/md5.h"
#include "common/sqlite_support.h"
#include "common/values.h"
#include "strov3/dataset.h"

extern "C" {

int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels, ProgressCallback progress)
{
    if (dataset == nullptr) return 0;
    // A handle from openStrov alone has no row count of its own and no digest.
    if (dataset->rowLabelDigest == nullptr) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!runIsOpen(dataset)) return 0;
    if (!textsPresent(labels, dataset->rowCount)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!setMetaData(dataset, "STROV", "row_label_header", header, nullptr, 0, 0)) return 0;

    Statement insert;
    if (insert.prepare(dataset->db, "INSERT INTO row_data (label) VALUES ( ? );") != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    int64_t width = 0;
    for (int32_t i = 0; i < dataset->rowCount; i++) {
        // SQLite copies the label into the row during the step; the statement
        // is finalized before the call returns, so no binding outlives it.
        int64_t length = static_cast<int64_t>(strlen(labels[i]));
        if (sqlite3_bind_text64(insert, 1, labels[i], static_cast<sqlite3_uint64>(length), SQLITE_STATIC,
                                SQLITE_UTF8) != SQLITE_OK ||
            sqlite3_step(insert) != SQLITE_DONE) {
            reportError(dataset);
            return 0;
        }
        sqlite3_reset(insert);
        md5UpdateBytes(dataset->rowLabelDigest, labels[i], length);
        if (length > width) width = length;
        if (progress != nullptr && progress(i) == 0) return 0;
    }
    if (insert.finalize() != SQLITE_OK) {
        reportError(dataset);
        return 0;
    }
    return addWidthEntry(dataset, "STROV", "row_label_max_char_width", nullptr, width);
}

} // extern "C"
