#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/strov/commands.h"

namespace strovtool {

int runRecover(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "strov: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "strov: %s: %s\n", path.c_str(),
                     S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file");
        return 1;
    }
    // SQLite rolls a hot journal back at the first read of a read-write
    // connection; nothing else is written.
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "strov: %s: cannot roll the unfinished run back: %s\n", path.c_str(), message.c_str());
        return 1;
    }
    return runVerify(path);
}

} // namespace strovtool
