#ifndef STROV_HOSTKIT_STROV2_EXPORTS_H
#define STROV_HOSTKIT_STROV2_EXPORTS_H

/* Every export of the version-2 library, typed from strov2/strov2.h. Include
   it in no translation unit that includes another version's header. */

#include <string>
#include <vector>

#include "hostkit/exports.h"
#include "strov2/strov2.h"

// clang-format off
#define HOSTKIT_STROV2_EXPORTS(X)                                                                                \
    X(startDataset) X(reopenDataset) X(endDataset) X(setMetaData) X(updateMetaData) X(addBoolColumn)             \
    X(addIntColumn) X(addDoubleColumn) X(addFloatColumn) X(addStrColumn) X(addStr4Column) X(updateFloatColumn)   \
    X(setDatasetMetaData) X(setColumnPropertyMetaData) X(addColumnProperties) X(setColumnPropertyIntValues)      \
    X(addRowLabels) X(updateRowLabels) X(MD5Init) X(MD5InitWithDigest) X(MD5Update) X(MD5Final) X(MD5Transform) \
    X(missingValueInt) X(missingValueDouble) X(missingValueFloat) X(setBit) X(clearBit) X(testBit)               \
    X(setStr4Value) X(getStr4Value)
// clang-format on

namespace hostkit {

struct Strov2Exports {
    HOSTKIT_STROV2_EXPORTS(HOSTKIT_EXPORT_SLOT)
};

/* Fills every slot from the loaded library; the names it lacks go to missing,
   in the order above. */
void resolveStrov2(void *library, Strov2Exports &table, std::vector<std::string> &missing);

} // namespace hostkit

#endif
