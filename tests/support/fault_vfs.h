#ifndef STROV_TESTS_FAULT_VFS_H
#define STROV_TESTS_FAULT_VFS_H

/* A VFS that sits under the libraries and fails (or kills the process at) the
   nth write, sync or truncate of any file, as SQLite's own fault tests do.

   installFaultVfs() registers it as SQLite's default over the VFS that is the
   default now. It must run before a library opens its first dataset: the
   library's lockless VFS copies whatever is the default at that moment, and
   this VFS is then the one under it for the rest of the process. */

#include <stdint.h>

namespace strovtest {

enum class FaultOperation { write, sync, truncate };

void installFaultVfs();

/* From now on, calls of the operation are counted from 1; call nth gets
   errorCode instead of being done, and with persistent every later call
   too. When the process should die there instead, killAtFault raises
   SIGKILL in place of the failing call. */
void armFault(FaultOperation operation, int64_t nth, int errorCode, bool persistent, bool killAtFault = false);

/* Stops injecting; the counters keep their values until the next arm. */
void disarmFault();

/* Failures injected since the last arm. */
int64_t faultsFired();

/* Calls of the armed operation seen since the last arm. */
int64_t faultCalls();

} // namespace strovtest

#endif
