/*
 * Finds how many rows a dataset file holds by asking SQLite for a single number over a read-only
 * connection. The side files are checked before the open, a WAL file is turned away, and the
 * connection is guarded before the count is prepared. In rc the first failure is carried past the
 * remaining steps, and rows is written only when a result row came back.
 */
#include "tools/strov/dataset/writer_rows.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

#include "common/rules/connection_guard.h"
#include "common/rules/open_checks.h"

namespace strovtool {

bool writerRowCount(const std::string &path, int version, int64_t &rows, std::string &error)
{
    char *copy = nullptr;
    const char *name = sqliteFileName(path.c_str(), &copy);
    std::unique_ptr<char, decltype(&free)> held(copy, free);
    if (!name || checkSideFiles(path.c_str(), 1) != SQLITE_OK) {
        error = path + ": its row count cannot be read";
        return false;
    }
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(name, &db, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(db, sqlite3_close);
    if (rc == SQLITE_OK && isWalFile(db)) rc = SQLITE_CANTOPEN;
    // The file is another program's: nothing it stores may run.
    const char *refused = nullptr;
    if (rc == SQLITE_OK && guardConnection(db, readingConnection, &refused) != SQLITE_OK) {
        error = path + ": its row count cannot be read: " + refused;
        return false;
    }
    const char *sql = version == 2 ? "SELECT COUNT(*) FROM row_data;" : "SELECT MAX(id) FROM row_data;";
    sqlite3_stmt *statement = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    const bool read = rc == SQLITE_ROW;
    // MAX over an empty table still returns one row, holding NULL, so an empty row_data arrives
    // here as a result and becomes 0, not an error.
    if (read) rows = sqlite3_column_type(statement, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    // A refusal of this tool's own (a WAL file) is no error of the connection's.
    if (!read)
        error = path + ": its row count cannot be read: " +
                (db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return read;
}

} // namespace strovtool
