#include "common/writing/sqlite_support.h"
#include "strov1/dataset.h"

void printError(sqlite3 *db)
{
    printSqliteError(sqlite3_errmsg(db));
}

void printCode(int code)
{
    printSqliteError(sqlite3_errstr(code));
}

int refuse()
{
    printCode(SQLITE_MISUSE);
    return 0;
}

int runIsOpen(Dataset *dataset)
{
    // SQLite leaves autocommit mode at BEGIN and returns to it on commit or rollback.
    if (!sqlite3_get_autocommit(dataset->db)) return 1;
    printCode(SQLITE_ABORT);
    return 0;
}
