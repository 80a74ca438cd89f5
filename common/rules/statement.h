#ifndef STROV_COMMON_RULES_STATEMENT_H
#define STROV_COMMON_RULES_STATEMENT_H

#include <sqlite3.h>

/* Holds a statement a call prepares for itself, so that it is finalized on
   every path out of the call. */
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
    int prepare(sqlite3 *db, const char *sql) { return sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    /* Finalizes now and returns the result, for calls that must examine it. */
    int finalize()
    {
        int rc = sqlite3_finalize(stmt);
        stmt = nullptr;
        return rc;
    }
    operator sqlite3_stmt *() const { return stmt; }
};

#endif
