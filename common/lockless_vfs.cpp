/*
 * The lockless VFS: a copy of the VFS that was SQLite's default when a library
 * first opened a dataset, registered as the new default under the name
 * "strov". Every file it opens keeps all methods of its own method table but
 * four: locking and unlocking do nothing, sectors are 4096 bytes and every
 * write is declared atomic.
 *
 * Hazard: from the registration on, no connection of the process takes file
 * locks, so SQLite no longer keeps two writers of one file apart. One dataset
 * file must be written through one handle at a time, and nothing else may read
 * it meanwhile.
 *
 * Files of one VFS do not all share one method table (the unix VFS gives a
 * journal another table than a main database file), so a lockless copy is
 * kept per distinct table, made the first time that table is seen and never
 * rewritten while files use it. This state lives for the process: nothing
 * unregisters the VFS, even when the library is unloaded.
 */
#include "common/lockless_vfs.h"

#include <mutex>
#include <new>

namespace {

sqlite3_vfs locklessVfs;
int (*defaultOpen)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *) = nullptr;
std::once_flag registerOnce;

struct LocklessMethods {
    const sqlite3_io_methods *original;
    sqlite3_io_methods lockless;
    LocklessMethods *next;
};
LocklessMethods *methodTables = nullptr;
std::mutex methodTablesMutex;

int locklessLock(sqlite3_file *, int) { return SQLITE_OK; }
int locklessUnlock(sqlite3_file *, int) { return SQLITE_OK; }
int locklessSectorSize(sqlite3_file *) { return 4096; }
int locklessDeviceCharacteristics(sqlite3_file *) { return SQLITE_IOCAP_ATOMIC; }

// The lockless copy of a method table, made once per distinct table.
const sqlite3_io_methods *locklessMethodsFor(const sqlite3_io_methods *original)
{
    std::lock_guard<std::mutex> guard(methodTablesMutex);
    for (LocklessMethods *m = methodTables; m != nullptr; m = m->next) {
        if (m->original == original || &m->lockless == original) return &m->lockless;
    }
    LocklessMethods *m = new (std::nothrow) LocklessMethods;
    if (m == nullptr) return nullptr;
    m->original = original;
    m->lockless = *original;
    m->lockless.xLock = locklessLock;
    m->lockless.xUnlock = locklessUnlock;
    m->lockless.xSectorSize = locklessSectorSize;
    m->lockless.xDeviceCharacteristics = locklessDeviceCharacteristics;
    m->next = methodTables;
    methodTables = m;
    return &m->lockless;
}

void registerOnceBody()
{
    sqlite3_vfs *current = sqlite3_vfs_find(nullptr);
    if (current == nullptr || current == &locklessVfs) return;
    locklessVfs = *current;
    locklessVfs.zName = "strov";
    defaultOpen = current->xOpen;
    locklessVfs.xOpen = locklessOpen;
    sqlite3_vfs_register(&locklessVfs, 1);
}

} // namespace

extern "C" void registerLocklessVfs(void)
{
    std::call_once(registerOnce, registerOnceBody);
}

int locklessOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    int rc = defaultOpen(vfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    if (file->pMethods == nullptr) return SQLITE_OK;
    const sqlite3_io_methods *lockless = locklessMethodsFor(file->pMethods);
    if (lockless == nullptr) {
        // Without a table the file cannot go lockless: close it and fail the open.
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_NOMEM;
    }
    file->pMethods = lockless;
    return SQLITE_OK;
}
