/*
 * Turns off triggers, views and trust in the schema on a connection, turns on defensive mode and,
 * for a reader, sets the page cache. The first step that fails ends the chain.
 */
#include "common/rules/connection_guard.h"

#include <stdio.h>

namespace {

int setOption(sqlite3 *db, int option, int value)
{
    // The call is variadic, so the null needs its int * type; it declines the resulting setting.
    return sqlite3_db_config(db, option, value, static_cast<int *>(nullptr));
}

} // namespace

int guardConnection(sqlite3 *db, ConnectionUse use, const char **message)
{
    int rc = setOption(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0);
    if (rc == SQLITE_OK) rc = setOption(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0);
    if (rc == SQLITE_OK) rc = setOption(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    if (rc == SQLITE_OK) rc = setOption(db, SQLITE_DBCONFIG_DEFENSIVE, 1);
    if (rc != SQLITE_OK) {
        *message = sqlite3_errstr(rc);
        return rc;
    }
    if (use == writingConnection) return SQLITE_OK;
    rc = setCacheSize(db, readerCacheSize);
    if (rc != SQLITE_OK) *message = sqlite3_errmsg(db);
    return rc;
}

int setCacheSize(sqlite3 *db, int size)
{
    char sql[40];
    snprintf(sql, sizeof sql, "PRAGMA cache_size=%d;", size);
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}
