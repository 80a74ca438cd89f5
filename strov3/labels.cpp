/*
 * Stores one batch of row labels: a header entry, then the labels, then the length of the longest,
 * each step running only when the one before it succeeded.
 */
#include <string.h>

#include "common/rules/md5.h"
#include "common/writing/label_rows.h"
#include "common/writing/sqlite_support.h"
#include "common/writing/values.h"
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
    // Checked before the header entry goes in, so a refusal here has written nothing.
    if (!textsPresent(labels, dataset->rowCount)) {
        reportCode(dataset, SQLITE_MISUSE);
        return 0;
    }
    if (!setMetaData(dataset, "STROV", "row_label_header", header, nullptr, 0, 0)) return 0;

    int64_t width = 0;
    LabelRowsResult result = insertLabelRows(dataset->db, labels, dataset->rowCount, dataset->rowLabelDigest, &width,
                                             progress, dataset->errorCallback);
    if (result != labelRowsStored) return 0;
    // With a null value the digits serve twice: a longest label of 12 bytes gives "12" as value
    // and as aux.
    return addWidthEntry(dataset, "STROV", "row_label_max_char_width", nullptr, width);
}

} // extern "C"
