/*
 * Places a forwarding layer between SQLite and its default VFS so that chosen file operations can
 * fail. faultOpen wraps each real file, and the file methods find it again through realOf. Writes,
 * truncates and syncs first ask injected(), which counts them against the one global fault set by
 * armFault. That state is shared by all files opened through this VFS, so the count runs across a
 * database and its journal together.
 */
#include "tests/support/fault_vfs.h"

#include <signal.h>
#include <sqlite3.h>
#include <stddef.h>

namespace strovtest {

namespace {

// Null until installFaultVfs() has run, which is also how that function knows it has already done
// its work.
sqlite3_vfs *realVfs = nullptr;
sqlite3_vfs faultVfs;

struct Fault {
    bool armed = false;
    FaultOperation operation = FaultOperation::write;
    int64_t nth = 0;
    int errorCode = SQLITE_OK;
    bool persistent = false;
    bool kill = false;
    int64_t calls = 0;
    int64_t fired = 0;
} fault;

// The real file follows the wrapper, aligned for any member it may have.
struct FaultFile {
    // Must stay the first member: SQLite knows the file only as a sqlite3_file pointer, and realOf
    // casts that pointer back to the wrapper.
    sqlite3_file base;
    sqlite3_file *real;
};
// Rounds the wrapper's size up to the strictest alignment: with an alignment of 16, a size of 16
// stays 16 and a size of 24 becomes 32.
const size_t realOffset = (sizeof(FaultFile) + alignof(max_align_t) - 1) / alignof(max_align_t) * alignof(max_align_t);

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file)->real;
}

// SQLITE_OK when the call may go ahead, else the code to return.
int injected(FaultOperation operation)
{
    // Calls of other operations leave before the counter, so nth refers to the armed operation
    // alone.
    if (!fault.armed || operation != fault.operation) return SQLITE_OK;
    fault.calls++;
    // With nth = 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless persistent is
    // set, in which case it and all later ones fail.
    if (fault.calls < fault.nth || (fault.calls > fault.nth && !fault.persistent)) return SQLITE_OK;
    fault.fired++;
    // SIGKILL can't be caught, so the process ends here with the operation not done and no cleanup
    // run.
    if (fault.kill) raise(SIGKILL);
    return fault.errorCode;
}

int faultClose(sqlite3_file *file)
{
    sqlite3_file *real = realOf(file);
    // A real file without methods was never opened, so there is nothing to close.
    int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
    return rc;
}
int faultRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}
int faultWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    int rc = injected(FaultOperation::write);
    // An injected failure skips the real write entirely; no part of the buffer reaches the file.
    return rc != SQLITE_OK ? rc : realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}
int faultTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    int rc = injected(FaultOperation::truncate);
    return rc != SQLITE_OK ? rc : realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int faultSync(sqlite3_file *file, int flags)
{
    int rc = injected(FaultOperation::sync);
    return rc != SQLITE_OK ? rc : realOf(file)->pMethods->xSync(realOf(file), flags);
}
int faultFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int faultLock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xLock(realOf(file), level);
}
int faultUnlock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}
int faultCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int faultFileControl(sqlite3_file *file, int op, void *arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int faultSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}
int faultDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

// Version 1 only: without shared memory and memory mapping every page goes
// through xWrite, where the faults are.
const sqlite3_io_methods faultMethods = {
    1,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int faultOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    FaultFile *wrapper = reinterpret_cast<FaultFile *>(file);
    wrapper->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + realOffset);
    // Cleared before the real open, because SQLite calls xClose on a file whose pMethods is set
    // even when xOpen failed. It is set only once the real file is usable.
    wrapper->base.pMethods = nullptr;
    int rc = realVfs->xOpen(realVfs, name, wrapper->real, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    wrapper->base.pMethods = &faultMethods;
    return SQLITE_OK;
}

// Forwards with realVfs as the first argument, as the methods below do too, since the real VFS
// expects its own structure there. Deletes are not counted.
int faultDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return realVfs->xDelete(realVfs, name, syncDir);
}
int faultAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return realVfs->xAccess(realVfs, name, flags, out);
}
int faultFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}
void *faultDlOpen(sqlite3_vfs *, const char *name)
{
    return realVfs->xDlOpen(realVfs, name);
}
void faultDlError(sqlite3_vfs *, int size, char *out)
{
    realVfs->xDlError(realVfs, size, out);
}
void (*faultDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return realVfs->xDlSym(realVfs, handle, symbol);
}
void faultDlClose(sqlite3_vfs *, void *handle)
{
    realVfs->xDlClose(realVfs, handle);
}
int faultRandomness(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xRandomness(realVfs, size, out);
}
int faultSleep(sqlite3_vfs *, int micro)
{
    return realVfs->xSleep(realVfs, micro);
}
int faultCurrentTime(sqlite3_vfs *, double *out)
{
    return realVfs->xCurrentTime(realVfs, out);
}
int faultGetLastError(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xGetLastError(realVfs, size, out);
}
int faultCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return realVfs->xCurrentTimeInt64(realVfs, out);
}

} // namespace

void installFaultVfs()
{
    // A second pass would find faultVfs itself as the default, and each call would then forward to
    // itself without end.
    if (realVfs != nullptr) return;
    realVfs = sqlite3_vfs_find(nullptr);
    faultVfs = sqlite3_vfs{};
    // Version 2 of the structure adds xCurrentTimeInt64; the system call members of version 3 are
    // left out.
    faultVfs.iVersion = 2;
    // SQLite allocates this many bytes for each file, so it must cover the wrapper, its padding
    // and the real VFS's own file: an offset of 16 and a real size of 120 give 136.
    faultVfs.szOsFile = static_cast<int>(realOffset) + realVfs->szOsFile;
    faultVfs.mxPathname = realVfs->mxPathname;
    faultVfs.zName = "strov-test-fault";
    faultVfs.xOpen = faultOpen;
    faultVfs.xDelete = faultDelete;
    faultVfs.xAccess = faultAccess;
    faultVfs.xFullPathname = faultFullPathname;
    faultVfs.xDlOpen = faultDlOpen;
    faultVfs.xDlError = faultDlError;
    faultVfs.xDlSym = faultDlSym;
    faultVfs.xDlClose = faultDlClose;
    faultVfs.xRandomness = faultRandomness;
    faultVfs.xSleep = faultSleep;
    faultVfs.xCurrentTime = faultCurrentTime;
    faultVfs.xGetLastError = faultGetLastError;
    faultVfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
    // SQLite keeps the pointer instead of a copy, so faultVfs has to be a global. The 1 makes it
    // the default VFS.
    sqlite3_vfs_register(&faultVfs, 1);
}

// Replaces any earlier fault and restarts both counters, so nth counts from this call and not from
// the opening of a file.
void armFault(FaultOperation operation, int64_t nth, int errorCode, bool persistent, bool killAtFault)
{
    fault.operation = operation;
    fault.nth = nth;
    fault.errorCode = errorCode;
    fault.persistent = persistent;
    fault.kill = killAtFault;
    fault.calls = 0;
    fault.fired = 0;
    fault.armed = true;
}

void disarmFault()
{
    fault.armed = false;
}

int64_t faultsFired()
{
    return fault.fired;
}

// Arming an nth that is never reached turns this into a plain call counter, which tells a test how
// far a loop over nth has to go.
int64_t faultCalls()
{
    return fault.calls;
}

} // namespace strovtest
