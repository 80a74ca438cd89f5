#include "common/rules/open_checks.h"

#include <stdlib.h>
#include <string.h>

#include "common/rules/side_files.h"

const char *sqliteFileName(const char *path, char **copy)
{
    *copy = nullptr;
    // In any letter case, as some builds of SQLite might read it.
    if (sqlite3_strnicmp(path, "file:", 5) != 0) return path;
    size_t length = strlen(path);
    *copy = static_cast<char *>(malloc(length + 3));
    if (*copy == nullptr) return nullptr;
    memcpy(*copy, "./", 2);
    memcpy(*copy + 2, path, length + 1);
    return *copy;
}

int checkSideFiles(const char *path, int refuseLog)
{
    FileKind journal = sideFileKind(path, "-journal");
    FileKind log = sideFileKind(path, "-wal");
    if (journal == fileKindUnknown || log == fileKindUnknown) return SQLITE_NOMEM;
    if ((journal != fileKindNone && journal != fileKindRegular) || (log != fileKindNone && log != fileKindRegular))
        return SQLITE_CANTOPEN;
    if (refuseLog && log != fileKindNone) return SQLITE_CANTOPEN;
    return SQLITE_OK;
}

namespace {

sqlite3_file *mainFile(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

} // namespace

int isWalFile(sqlite3 *db)
{
    sqlite3_file *file = mainFile(db);
    // The file's own read: no lock, no journal, nothing created. A file too
    // short to hold a header reads as zeros.
    unsigned char versions[2] = {0, 0};
    if (file == nullptr || file->pMethods->xRead(file, versions, 2, 18) != SQLITE_OK) return 0;
    return versions[0] == 2 || versions[1] == 2;
}

int fileHasWriter(sqlite3 *db)
{
    sqlite3_file *file = mainFile(db);
    int reserved = 0;
    // SQLite's own test, which sees the locks of this process's other
    // connections as well as those of other processes.
    if (file == nullptr || file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK) return 0;
    return reserved != 0;
}
