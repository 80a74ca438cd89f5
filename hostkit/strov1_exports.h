#ifndef STROV_HOSTKIT_STROV1_EXPORTS_H
#define STROV_HOSTKIT_STROV1_EXPORTS_H

/* Every export of the version-1 library, typed from strov1/strov1.h. Include
   it in no translation unit that includes another version's header. */

#include <string>
#include <vector>

#include "hostkit/exports.h"
#include "strov1/strov1.h"

// clang-format off
#define HOSTKIT_STROV1_EXPORTS(X)                                                                              \
    X(startDataset) X(setDatasetMetaData) X(setColumnMetaNames) X(addBoolColumn) X(addPackedBoolColumn)        \
    X(addIntColumn) X(addDoubleColumn) X(addStrColumn) X(addStr4Column) X(addRowLabels) X(endDataset)          \
    X(missingValueInt) X(missingValueDouble) X(setStr4Value) X(getStr4Value)
// clang-format on

namespace hostkit {

struct Strov1Exports {
    HOSTKIT_STROV1_EXPORTS(HOSTKIT_EXPORT_SLOT)
};

/* Fills every slot from the loaded library; the names it lacks go to missing,
   in the order above. */
void resolveStrov1(void *library, Strov1Exports &table, std::vector<std::string> &missing);

} // namespace hostkit

#endif
