#include "tools/strov/dataset/journal_rollback.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "common/rules/connection_guard.h"
#include "common/rules/open_checks.h"
#include "common/rules/side_files.h"

namespace strovtool {

bool rollBackJournal(const std::string &path, std::string &error)
{
    char *copy = nullptr;
    const char *name = sqliteFileName(path.c_str(), &copy);
    std::unique_ptr<char, decltype(&free)> held(copy, free);
    sqlite3 *db = nullptr;
    int rc = name ? sqlite3_open_v2(name, &db, SQLITE_OPEN_READWRITE, nullptr) : SQLITE_NOMEM;
    // SQLite rolls the run back at the first read, which guarding a reading
    // connection makes; nothing stored in the file runs.
    const char *message = nullptr;
    if (rc == SQLITE_OK) rc = guardConnection(db, readingConnection, &message);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    // A run killed before its journal's header was written leaves a journal
    // SQLite ignores (empty, or its first byte zero) and never removes, and
    // the file untouched. It goes, under the reserved lock, so that no run
    // that has just begun loses its journal.
    if (rc == SQLITE_OK && sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK) {
        char *journal = sideFileName(path.c_str(), "-journal");
        struct stat info;
        if (journal != nullptr && sideFileKind(path.c_str(), "-journal") == fileKindRegular &&
            stat(journal, &info) == 0 && (info.st_size == 0 || firstByteAt(journal) == 0))
            removeFile(journal);
        free(journal);
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) error = message ? message : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

} // namespace strovtool
