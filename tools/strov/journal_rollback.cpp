/*
 * Rolls back an unfinished run by opening the existing database for writing and counting its
 * schema rows, since SQLite replays a hot journal at a connection's first read, not at the open.
 */
#include "tools/strov/journal_rollback.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

#include "common/open_checks.h"

namespace strovtool {

bool rollBackJournal(const std::string &path, std::string &error)
{
    char *copy = nullptr;
    const char *name = sqliteFileName(path.c_str(), &copy);
    std::unique_ptr<char, decltype(&free)> held(copy, free);
    sqlite3 *db = nullptr;
    int rc = name ? sqlite3_open_v2(name, &db, SQLITE_OPEN_READWRITE, nullptr) : SQLITE_NOMEM;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Closed only after the message is copied: sqlite3_errmsg's text belongs to the connection.
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

} // namespace strovtool
