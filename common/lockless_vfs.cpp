/*
 * The lockless VFS: a copy of the VFS that was SQLite's default when a library
 * first opened a dataset, registered as the new default under the name
 * "strov". Every file it opens keeps all methods of its own method table but
 * four: sectors are 4096 bytes, every write is declared atomic, and locking
 * and unlocking pass each request on to the table they replaced, so that
 * connections which honour locks (another process, or a reader's hot-journal
 * check) see the run's shared, reserved and exclusive locks instead of taking
 * its journal for abandoned.
 *
 * What a refusal means decides what is done with it. A shared or reserved
 * lock is refused only because another connection writes the file: it holds
 * the reserved lock (another run), or the pending or exclusive one (it puts
 * pages into the file now). That refusal is returned, SQLITE_BUSY, so the
 * statement fails with "database is locked": one writer at a time, and no
 * run writes on pages it read while another wrote them. Other readers'
 * shared locks refuse neither. An exclusive lock is refused only while
 * readers hold shared locks; a run never waits for readers, so that refusal
 * is ignored and the run writes its pages into the file (a cache spill, the
 * commit) while they read.
 *
 * A reserved lock is refused, too, on a file whose name no longer leads to
 * it (a start deleted or replaced it since it was opened): a run writes only
 * into the file at its path, and it holds that file's reserved lock from its
 * first write to its end, so a start, which deletes a file only while it
 * holds the reserved lock itself, never deletes a file a run writes.
 *
 * Hazard: nothing keeps readers out of a run's file, so a reader may see
 * pages of a run that has not ended (a spilled cache, a commit under way).
 * Nothing waits for a lock either: the second writer of a file fails at once.
 *
 * Files of one VFS do not all share one method table (the unix VFS gives a
 * journal another table than a main database file), so a lockless copy is
 * kept per distinct table, made the first time that table is seen and never
 * rewritten or freed while the process lives: nothing unregisters the VFS,
 * even when the library is unloaded.
 *
 * With several libraries loaded, each one's VFS copies the one registered
 * before it, so a file's table may be this library's copy of another
 * library's lockless copy. Each layer calls the table it copied with the file
 * pointing at that table for the length of the call, so the layer below finds
 * its own copy in turn; a layer given a table it does not know (a file it did
 * not open) passes nothing on, which cannot recurse.
 *
 * Nothing here can throw: SQLite calls these methods from C.
 */
#include "common/lockless_vfs.h"

#include <pthread.h>
#include <stdlib.h>

namespace {

sqlite3_vfs locklessVfs;
int (*defaultOpen)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *) = nullptr;
pthread_once_t registerOnce = PTHREAD_ONCE_INIT;

struct LocklessMethods {
    const sqlite3_io_methods *original;
    sqlite3_io_methods lockless;
    LocklessMethods *next;
};
// Entries are complete before they are published at the head and never
// change afterwards, so the lock methods read the list without the mutex;
// only adding an entry takes it.
LocklessMethods *methodTables = nullptr;
pthread_mutex_t methodTablesMutex = PTHREAD_MUTEX_INITIALIZER;

LocklessMethods *firstTable()
{
    return __atomic_load_n(&methodTables, __ATOMIC_ACQUIRE);
}

// The entry whose lockless table the file points to, or null.
const LocklessMethods *entryOf(const sqlite3_file *file)
{
    for (const LocklessMethods *m = firstTable(); m != nullptr; m = m->next) {
        if (&m->lockless == file->pMethods) return m;
    }
    return nullptr;
}

// Calls one locking method of the copied table with the file pointing at
// that table meanwhile, then points it back.
int callCopied(sqlite3_file *file, const LocklessMethods *m, int (*call)(sqlite3_file *, int), int level)
{
    if (call == nullptr) return SQLITE_OK;
    const sqlite3_io_methods *own = file->pMethods;
    file->pMethods = m->original;
    int rc = call(file, level);
    file->pMethods = own;
    return rc;
}

// Whether the file's name now leads to another file or to none: a start
// deleted or replaced it since it was opened. 0 when the table cannot tell.
int fileHasMoved(sqlite3_file *file, const LocklessMethods *m)
{
    if (m->original->xFileControl == nullptr) return 0;
    const sqlite3_io_methods *own = file->pMethods;
    file->pMethods = m->original;
    int moved = 0;
    int rc = m->original->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved);
    file->pMethods = own;
    return rc == SQLITE_OK && moved;
}

int locklessLock(sqlite3_file *file, int level)
{
    const LocklessMethods *m = entryOf(file);
    if (m == nullptr) return SQLITE_OK;
    if (level == SQLITE_LOCK_RESERVED) {
        int rc = callCopied(file, m, m->original->xLock, level);
        if (rc != SQLITE_OK || !fileHasMoved(file, m)) return rc;
        // SQLite itself refuses writes to a moved file only once it has
        // pages, so a new file deleted before its first write would take
        // the run into a file nobody can open again, and its journal under
        // the name of the file now there.
        callCopied(file, m, m->original->xUnlock, SQLITE_LOCK_SHARED);
        return SQLITE_BUSY;
    }
    if (level < SQLITE_LOCK_RESERVED) return callCopied(file, m, m->original->xLock, level);
    // The copied table takes the exclusive lock only on top of a shared one,
    // which SQLite holds by now; asking for it first keeps the order the
    // table requires when a caller asks for more at once.
    if (callCopied(file, m, m->original->xLock, SQLITE_LOCK_SHARED) == SQLITE_OK) {
        callCopied(file, m, m->original->xLock, level);
    }
    return SQLITE_OK;
}

int locklessUnlock(sqlite3_file *file, int level)
{
    const LocklessMethods *m = entryOf(file);
    if (m != nullptr) callCopied(file, m, m->original->xUnlock, level);
    return SQLITE_OK;
}

int locklessSectorSize(sqlite3_file *)
{
    return 4096;
}
int locklessDeviceCharacteristics(sqlite3_file *)
{
    return SQLITE_IOCAP_ATOMIC;
}

// The lockless copy of a method table, made once per distinct table.
const sqlite3_io_methods *locklessMethodsFor(const sqlite3_io_methods *original)
{
    pthread_mutex_lock(&methodTablesMutex);
    const sqlite3_io_methods *found = nullptr;
    for (LocklessMethods *m = methodTables; m != nullptr && found == nullptr; m = m->next) {
        if (m->original == original || &m->lockless == original) found = &m->lockless;
    }
    if (found == nullptr) {
        LocklessMethods *m = static_cast<LocklessMethods *>(malloc(sizeof(LocklessMethods)));
        if (m != nullptr) {
            m->original = original;
            m->lockless = *original;
            m->lockless.xLock = locklessLock;
            m->lockless.xUnlock = locklessUnlock;
            m->lockless.xSectorSize = locklessSectorSize;
            m->lockless.xDeviceCharacteristics = locklessDeviceCharacteristics;
            m->next = methodTables;
            __atomic_store_n(&methodTables, m, __ATOMIC_RELEASE);
            found = &m->lockless;
        }
    }
    pthread_mutex_unlock(&methodTablesMutex);
    return found;
}

int locklessOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags);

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
    pthread_once(&registerOnce, registerOnceBody);
}

namespace {

// The open method of the "strov" VFS.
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

} // namespace
