/*
 * Reports errors through the handle's callback; runIsOpen takes autocommit mode to mean that no
 * transaction is open.
 */
#include "strov2/dataset.h"

void reportError(Dataset *dataset)
{
    dataset->errorCallback(sqlite3_errmsg(dataset->db));
}

void reportCode(Dataset *dataset, int code)
{
    dataset->errorCallback(sqlite3_errstr(code));
}

int runIsOpen(Dataset *dataset)
{
    if (!sqlite3_get_autocommit(dataset->db)) return 1;
    reportCode(dataset, SQLITE_ABORT);
    return 0;
}
