#include "common/writing/connection.h"

#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>

#include "common/rules/connection_guard.h"
#include "common/rules/open_checks.h"
#include "common/rules/side_files.h"
#include "common/writing/label_table.h"
#include "common/writing/lockless_vfs.h"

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

// The main file of a connection, for SQLite's own lock calls.
sqlite3_file *mainFileOf(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

// Deletes the files SQLite keeps beside path that are regular files.
void removeSideFiles(const char *path)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        char *side = sideFileName(path, suffix);
        if (side != nullptr && fileKindAt(side) == fileKindRegular) removeFile(side);
        free(side);
    }
}

// Deletes the regular file at path, and its journal, log and log index, that
// no run holds: SQLITE_OK, or SQLITE_BUSY while a run (of this process or
// another) writes it, whose work would be lost with it. The file's reserved
// lock is taken for the deletion, through SQLite's own lock calls, which know
// this process's other connections: a run cannot begin on the file meanwhile,
// and the lock is refused when the name no longer leads to the file opened,
// which another start then replaced. A file whose lock cannot be taken for
// another reason (one this process may only read) is deleted when it has no
// writer.
int removeUnheldFile(const char *path, const char *name)
{
    sqlite3 *probe = nullptr;
    // Opening reads nothing yet: the files beside it are left alone.
    int opened = sqlite3_open_v2(name, &probe, SQLITE_OPEN_READWRITE, nullptr);
    const char *unused = nullptr;
    if (opened == SQLITE_OK) opened = guardConnection(probe, writingConnection, &unused);
    sqlite3_file *file = opened == SQLITE_OK ? mainFileOf(probe) : nullptr;
    int rc = SQLITE_OK;
    if (file != nullptr) {
        int locked = file->pMethods->xLock(file, SQLITE_LOCK_SHARED);
        if (locked == SQLITE_OK) locked = file->pMethods->xLock(file, SQLITE_LOCK_RESERVED);
        if (locked == SQLITE_BUSY || (locked != SQLITE_OK && fileHasWriter(probe))) rc = SQLITE_BUSY;
    }
    int removed = 0;
    if (rc == SQLITE_OK) {
        removed = removeFile(path) == 0;
        removeSideFiles(path);
    }
    if (file != nullptr) file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
    sqlite3_close(probe);
    // Where a file that is open cannot be deleted (Windows), it goes once the
    // probe has closed it; there no run's file can be deleted under it.
    if (rc == SQLITE_OK && !removed) removeFile(path);
    return rc;
}

// The checks made before SQLite opens anything: the files beside path, and,
// when removeFirst, the deletion of the file there with the files beside it.
// A log is refused beside a file that stays, and beside a new one where no
// old file took it along: SQLite would turn every later connection to WAL
// mode. SQLITE_OK, or the code that refuses the open.
int checkBeforeOpening(const char *path, const char *name, int removeFirst)
{
    int rc = checkSideFiles(path, !removeFirst);
    if (rc != SQLITE_OK || !removeFirst) return rc;
    if (fileKindAt(path) == fileKindRegular) {
        rc = removeUnheldFile(path, name);
        if (rc != SQLITE_OK) return rc;
    } else {
        removeFile(path);
    }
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

int fileStillAtPath(sqlite3 *db)
{
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved;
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
