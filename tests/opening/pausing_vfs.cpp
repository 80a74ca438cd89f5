/*
 * Copies the current default VFS, replaces its xOpen with one that runs an armed callback after a
 * matching open succeeds, and registers the copy as the new default. The armed point and callback
 * are plain globals, so only one pause can be pending in a process.
 */
#include "tests/opening/pausing_vfs.h"

#include <sqlite3.h>

namespace openingtest {

namespace {

sqlite3_vfs pausingVfs;
sqlite3_vfs *underlying = nullptr;
PausePoint pausePoint = PausePoint::created;
std::function<void()> pending;

bool isPausePoint(int flags)
{
    if (pausePoint == PausePoint::created)
        return (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_CREATE) != 0;
    return (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
}

int pausingOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    int rc = underlying->xOpen(underlying, name, file, flags, outFlags);
    if (rc == SQLITE_OK && pending && isPausePoint(flags)) {
        // Disarmed before the call, so an open made inside the callback goes through without
        // pausing again.
        std::function<void()> pause = pending;
        pending = nullptr;
        pause();
    }
    return rc;
}

} // namespace

void pauseNextOpen(PausePoint point, const std::function<void()> &pause)
{
    // Wrapped once only: a second lookup would find this VFS as the default, and pausingOpen would
    // call itself without end.
    if (underlying == nullptr) {
        underlying = sqlite3_vfs_find(nullptr);
        pausingVfs = *underlying;
        pausingVfs.zName = "pausing";
        pausingVfs.xOpen = pausingOpen;
        sqlite3_vfs_register(&pausingVfs, 1);
    }
    pausePoint = point;
    pending = pause;
}

const char *pausePointName(PausePoint point)
{
    return point == PausePoint::created ? "paused once its new file exists" : "paused as it opens its journal";
}

} // namespace openingtest
