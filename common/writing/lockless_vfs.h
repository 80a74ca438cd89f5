#ifndef STROV_COMMON_LOCKLESS_VFS_H
#define STROV_COMMON_LOCKLESS_VFS_H

#include <sqlite3.h>

#include "common/rules/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers, once per process, a copy of SQLite's default VFS named "strov"
   whose files take no locks, and makes it the default. Exported by version 3. */
STROV_EXPORT void registerLocklessVfs(void);

#ifdef __cplusplus
}
#endif

#endif
