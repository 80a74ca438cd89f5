#include "common/connection.h"

#include <stdio.h>
#include <stdlib.h>

#include "common/lockless_vfs.h"
#include "common/platform.h"

Reporter openingReporter(const char *path, Reporter onError)
{
    registerLocklessVfs();
    Reporter report = onError != nullptr ? onError : printSqliteError;
    if (path != nullptr) return report;
    report(sqlite3_errstr(SQLITE_MISUSE));
    return nullptr;
}

void *allocateHandle(size_t size, Reporter onError)
{
    void *handle = calloc(1, size);
    if (handle == nullptr && onError != nullptr) onError(sqlite3_errstr(SQLITE_NOMEM));
    return handle;
}

int execute(sqlite3 *db, const char *sql, Reporter report)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return 1;
    report(sqlite3_errmsg(db));
    return 0;
}

int openConnection(sqlite3 **db, const char *path, int removeFirst, OpenFailure openFailure, Reporter report)
{
    if (removeFirst) removeFile(path);
    if (sqlite3_open(path, db) != SQLITE_OK) {
        // A null connection (no memory) still has a message: "out of memory".
        if (openFailure == openFailurePrinted) {
            printf("Error opening %s: %s\n", path, sqlite3_errmsg(*db));
        } else {
            report(sqlite3_errmsg(*db));
        }
        return 0;
    }
    int restricted = restrictConnection(*db);
    if (restricted != SQLITE_OK) {
        report(sqlite3_errstr(restricted));
        return 0;
    }
    return execute(*db, "PRAGMA encoding=\"UTF-8\";", report) && execute(*db, "PRAGMA synchronous=OFF;", report) &&
           execute(*db, "PRAGMA count_changes=OFF;", report);
}

int prepareColumnInserts(sqlite3 *db, const char *columnSql, const char *stringColumnSql, sqlite3_stmt **insertColumn,
                         sqlite3_stmt **insertStringColumn, Reporter report)
{
    if (sqlite3_prepare_v2(db, columnSql, -1, insertColumn, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, stringColumnSql, -1, insertStringColumn, nullptr) != SQLITE_OK) {
        report(sqlite3_errmsg(db));
        return 0;
    }
    return 1;
}

void finalizeColumnInserts(sqlite3_stmt **insertColumn, sqlite3_stmt **insertStringColumn)
{
    sqlite3_finalize(*insertColumn);
    sqlite3_finalize(*insertStringColumn);
    *insertColumn = nullptr;
    *insertStringColumn = nullptr;
}

void closeConnection(sqlite3 *db, sqlite3_stmt **insertColumn, sqlite3_stmt **insertStringColumn)
{
    finalizeColumnInserts(insertColumn, insertStringColumn);
    sqlite3_close(db);
}
