#include "common/connection.h"

#include <stdio.h>
#include <stdlib.h>

#include "common/connection_guard.h"
#include "common/label_table.h"
#include "common/lockless_vfs.h"
#include "common/open_checks.h"
#include "common/side_files.h"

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

namespace {

// An open refused, told as a failed sqlite3_open would be.
void tellOpenFailure(const char *path, const char *message, OpenFailure openFailure, Reporter report)
{
    if (openFailure == openFailurePrinted) {
        printf("Error opening %s: %s\n", path, message);
    } else {
        report(message);
    }
}

// Whether a run, of this process or another, writes the file named now.
int runHoldsFile(const char *name)
{
    sqlite3 *probe = nullptr;
    const char *unused = nullptr;
    int held = sqlite3_open_v2(name, &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
               guardConnection(probe, writingConnection, &unused) == SQLITE_OK && fileHasWriter(probe);
    sqlite3_close(probe);
    return held;
}

// The checks made before SQLite opens anything: the files beside path, and,
// before a file is deleted, that no run is writing it, whose work would be
// lost with it. A log is refused even beside a new file: SQLite would leave
// it there, and it would turn every later connection to WAL mode. SQLITE_OK,
// or the code that refuses the open.
int checkBeforeOpening(const char *path, const char *name, int removeFirst)
{
    int rc = checkSideFiles(path, 1);
    if (rc != SQLITE_OK || !removeFirst) return rc;
    if (fileKindAt(path) == fileKindRegular && runHoldsFile(name)) return SQLITE_BUSY;
    removeFile(path);
    // A link deleted leaves the new file at path itself, beside other names.
    return checkSideFiles(path, 1);
}

} // namespace

int openConnection(sqlite3 **db, const char *path, int removeFirst, OpenFailure openFailure, Reporter report)
{
    char *copy = nullptr;
    const char *name = sqliteFileName(path, &copy);
    int refused = name == nullptr ? SQLITE_NOMEM : checkBeforeOpening(path, name, removeFirst);
    if (refused != SQLITE_OK) {
        free(copy);
        tellOpenFailure(path, sqlite3_errstr(refused), openFailure, report);
        return 0;
    }
    int opened = sqlite3_open(name, db);
    free(copy);
    if (opened != SQLITE_OK) {
        // A null connection (no memory) still has a message: "out of memory".
        tellOpenFailure(path, sqlite3_errmsg(*db), openFailure, report);
        return 0;
    }
    // Read before any statement: the first would give the file a log.
    if (isWalFile(*db)) {
        tellOpenFailure(path, sqlite3_errstr(SQLITE_CANTOPEN), openFailure, report);
        return 0;
    }
    const char *message = nullptr;
    if (guardConnection(*db, writingConnection, &message) != SQLITE_OK) {
        report(message);
        return 0;
    }
    int registered = registerLabelTable(*db);
    if (registered != SQLITE_OK) {
        report(sqlite3_errstr(registered));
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
