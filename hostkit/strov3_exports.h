#ifndef STROV_HOSTKIT_STROV3_EXPORTS_H
#define STROV_HOSTKIT_STROV3_EXPORTS_H

/* Every export of the version-3 library, typed from strov3/strov3.h. Include
   it in no translation unit that includes another version's header. */

#include <string>
#include <vector>

#include "hostkit/exports.h"
#include "strov3/strov3.h"

// clang-format off
#define HOSTKIT_STROV3_EXPORTS(X)                                                                              \
    X(registerLocklessVfs) X(openStrov) X(startDataset) X(reopenDataset) X(createMetaDataTable) X(setMetaData) \
    X(endDataset) X(rollback) X(addBoolColumn) X(addIntColumn) X(addFloatColumn) X(addDoubleColumn)            \
    X(addStrColumn) X(addStr4Column) X(addMetaData) X(addRowLabels) X(addAuxField) X(setAuxFieldIntValues)     \
    X(setAuxFieldDoubleValues) X(setAuxFieldStringValues) X(missingValueInt) X(missingValueDouble)             \
    X(missingValueFloat) X(setBit) X(clearBit) X(testBit) X(setStr4Value) X(getStr4Value)
// clang-format on

namespace hostkit {

struct Strov3Exports {
    HOSTKIT_STROV3_EXPORTS(HOSTKIT_EXPORT_SLOT)
};

/* Fills every slot from the loaded library; the names it lacks go to missing,
   in the order above. */
void resolveStrov3(void *library, Strov3Exports &table, std::vector<std::string> &missing);

} // namespace hostkit

#endif
