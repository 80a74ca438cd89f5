#ifndef STROV_TESTS_OPENING_PAUSING_VFS_H
#define STROV_TESTS_OPENING_PAUSING_VFS_H

/* A VFS of the test host that stops a call at one point of opening a
   dataset file, so that another process can act just there: it wraps
   whatever VFS is SQLite's default (the libraries' lockless one, which then
   wraps the system's) and becomes the default itself, in the process that
   installs it only. */

#include <functional>

namespace openingtest {

enum class PausePoint {
    created, // the new file exists, before any lock is taken on it
    writing, // the run holds the file's reserved lock and opens its journal
};

/* The next open of that kind, and only that one, runs pause first. */
void pauseNextOpen(PausePoint point, const std::function<void()> &pause);

const char *pausePointName(PausePoint point);

} // namespace openingtest

#endif
