#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/open_checks.h"
#include "strovread/strovread.h"
#include "tools/strov/commands.h"

namespace strovtool {

int runRecover(const std::string &path)
{
    // The reader tells what there is to recover, before SQLite opens the file
    // read-write: nothing (the file opens), an abandoned run (a hot journal),
    // a run another process is writing now, or a path it refuses (a FIFO or
    // a directory there or at its journal's name, a log beside it).
    strov_error error;
    strov_file *file = strov_open(path.c_str(), &error);
    strov_close(file);
    if (!file && error.code == STROV_ERROR_BUSY) {
        std::fprintf(stderr, "strov: %s (recover leaves the file and its journal alone)\n", error.message);
        return 1;
    }
    if (!file && (error.code == STROV_ERROR_OPEN || error.code == STROV_ERROR_MISUSE)) {
        std::fprintf(stderr, "strov: %s\n", error.message);
        return 1;
    }
    if (file || error.code != STROV_ERROR_HOT_JOURNAL) return runVerify(path);

    // SQLite rolls a hot journal back at the first read of a read-write
    // connection; nothing else is written. A run that takes the file in the
    // meantime holds its reserved lock, which keeps SQLite from it.
    char *copy = nullptr;
    const char *name = sqliteFileName(path.c_str(), &copy);
    std::unique_ptr<char, decltype(&free)> held(copy, free);
    sqlite3 *db = nullptr;
    int rc = name ? sqlite3_open_v2(name, &db, SQLITE_OPEN_READWRITE, nullptr) : SQLITE_NOMEM;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "strov: %s: cannot roll the unfinished run back: %s\n", path.c_str(), message.c_str());
        return 1;
    }
    return runVerify(path);
}

} // namespace strovtool
