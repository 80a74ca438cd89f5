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
 * kept per distinct table, an overlay (common/writing/method_overlay.h) made the
 * first time that table is seen and never rewritten or freed while the
 * process lives: nothing unregisters the VFS, even when the library is
 * unloaded.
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
#include "common/writing/lockless_vfs.h"

#include <pthread.h>

#include "common/writing/method_overlay.h"

namespace {

sqlite3_vfs locklessVfs;
int (*defaultOpen)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *) = nullptr;
pthread_once_t registerOnce = PTHREAD_ONCE_INIT;

void fillLockless(sqlite3_io_methods &table);
OverlayKind lockless = {fillLockless, nullptr, PTHREAD_MUTEX_INITIALIZER};

// Calls one locking method of the copied table (none when it has none).
int callCopied(sqlite3_file *file, const OverlayTable *m, int (*sqlite3_io_methods::*method)(sqlite3_file *, int),
               int level)
{
    if (m->lower->*method == nullptr) return SQLITE_OK;
    return callBelow(file, *m, method, level);
}

// Whether the file's name now leads to another file or to none: a start
// deleted or replaced it since it was opened. 0 when the table cannot tell.
int fileHasMoved(sqlite3_file *file, const OverlayTable *m)
{
    if (m->lower->xFileControl == nullptr) return 0;
    int moved = 0;
    int rc = callBelow(file, *m, &sqlite3_io_methods::xFileControl, static_cast<int>(SQLITE_FCNTL_HAS_MOVED),
                       static_cast<void *>(&moved));
    return rc == SQLITE_OK && moved;
}

int locklessLock(sqlite3_file *file, int level)
{
    const OverlayTable *m = overlayOf(lockless, file);
    if (m == nullptr) return SQLITE_OK;
    if (level == SQLITE_LOCK_RESERVED) {
        int rc = callCopied(file, m, &sqlite3_io_methods::xLock, level);
        if (rc != SQLITE_OK || !fileHasMoved(file, m)) return rc;
        // SQLite itself refuses writes to a moved file only once it has
        // pages, so a new file deleted before its first write would take
        // the run into a file nobody can open again, and its journal under
        // the name of the file now there.
        callCopied(file, m, &sqlite3_io_methods::xUnlock, SQLITE_LOCK_SHARED);
        return SQLITE_BUSY;
    }
    if (level < SQLITE_LOCK_RESERVED) return callCopied(file, m, &sqlite3_io_methods::xLock, level);
    // The copied table takes the exclusive lock only on top of a shared one,
    // which SQLite holds by now; asking for it first keeps the order the
    // table requires when a caller asks for more at once.
    if (callCopied(file, m, &sqlite3_io_methods::xLock, SQLITE_LOCK_SHARED) == SQLITE_OK) {
        callCopied(file, m, &sqlite3_io_methods::xLock, level);
    }
    return SQLITE_OK;
}

int locklessUnlock(sqlite3_file *file, int level)
{
    const OverlayTable *m = overlayOf(lockless, file);
    if (m != nullptr) callCopied(file, m, &sqlite3_io_methods::xUnlock, level);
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

// The four methods a lockless table replaces; every other is the copied one.
void fillLockless(sqlite3_io_methods &table)
{
    table.xLock = locklessLock;
    table.xUnlock = locklessUnlock;
    table.xSectorSize = locklessSectorSize;
    table.xDeviceCharacteristics = locklessDeviceCharacteristics;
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
    const sqlite3_io_methods *table = overlayOver(lockless, file->pMethods);
    if (table == nullptr) {
        // Without a table the file cannot go lockless: close it and fail the open.
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_NOMEM;
    }
    file->pMethods = table;
    return SQLITE_OK;
}

} // namespace
