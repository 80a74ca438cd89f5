#ifndef STROV_COMMON_SQLITE_SUPPORT_H
#define STROV_COMMON_SQLITE_SUPPORT_H

#include <sqlite3.h>
#include <stdint.h>

#include "common/rules/statement.h"

/* Resets a shared insert statement and clears its bindings on every path out
   of a write: SQLite refuses to bind a statement whose step failed until it is
   reset, and a cleared binding no longer points into the host's array. */
struct ResetOnExit {
    sqlite3_stmt *stmt;
    explicit ResetOnExit(sqlite3_stmt *s) : stmt(s) {}
    ResetOnExit(const ResetOnExit &) = delete;
    ResetOnExit &operator=(const ResetOnExit &) = delete;
    ~ResetOnExit()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

/* Holds a text from sqlite3_mprintf. */
struct SqlText {
    char *text;
    explicit SqlText(char *t) : text(t) {}
    SqlText(const SqlText &) = delete;
    SqlText &operator=(const SqlText &) = delete;
    ~SqlText() { sqlite3_free(text); }
    operator const char *() const { return text; }
};

/* Where a routine shared by the versions passes a failure's message, once:
   the handle's error callback, or version 1's printing. */
typedef void (*Reporter)(const char *message);

/* The default error reporter: "SQLite Error: %s\n" on standard output. */
void printSqliteError(const char *message);

/* Host names enter statement text only through sqlite3_mprintf's '%q'
   (between single quotes, inner quotes doubled), held in an SqlText. */

/* Binds a block that SQLite owns from here on and releases with free(); on a
   failed bind SQLite has released it already. */
int bindBlobOwned(sqlite3_stmt *stmt, int index, void *block, int64_t length);
int bindTextOwned(sqlite3_stmt *stmt, int index, char *block, int64_t length);

/* Binds length bytes that SQLite reads during the step without copying them:
   the caller clears the bindings before its data may change. A zero length
   gives an empty blob even when bytes is null. */
int bindBlobNoCopy(sqlite3_stmt *stmt, int index, const void *bytes, int64_t length);

/* Returned by the binding below, and by writers for their own allocations,
   when a block of ours could not be allocated: SQLite never saw that failure,
   so its message for the connection would be stale. */
const int ownAllocationFailed = -1;

/* The message for a failed write whose result is rc: SQLite's text for an
   allocation of ours, else SQLite's message for the connection. */
const char *failureMessage(sqlite3 *db, int rc);

/* Binds a column's data of length bytes. In the file's byte order
   (nativeByteOrder 1), or for packed bytes (elementSize 0), SQLite reads the
   host's bytes during the step without a copy. Otherwise it gets a private
   copy with each element of elementSize bytes reversed, which it releases;
   data past SQLite's length limit is handed over uncopied, for SQLite to
   refuse in its own words. Returns an SQLite result or ownAllocationFailed. */
int bindColumnData(sqlite3_stmt *stmt, int index, const void *data, int64_t length, int elementSize,
                   int32_t nativeByteOrder);

#endif
