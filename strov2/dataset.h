#ifndef STROV2_DATASET_H
#define STROV2_DATASET_H

#include <sqlite3.h>
#include <stdint.h>

#include "common/rules/md5.h"
#include "common/writing/values.h"
/* Every function the public header declares may be exported; the version
   script decides which are. */
#pragma GCC visibility push(default)
#include "strov2/strov2.h"
#pragma GCC visibility pop

/* The version-2 handle. Everything in it belongs to the library. */
struct Dataset {
    int32_t rowCount;
    sqlite3 *db;
    sqlite3_stmt *insertColumn;       /* bool, int, double and float columns */
    sqlite3_stmt *insertStringColumn; /* string and Str4 columns */
    int32_t nativeByteOrder;
    int32_t propertyCount;
    char **propertyNames; /* malloc'd array of malloc'd copies */
    MD5Context *columnNameDigest;
    MD5Context *rowLabelDigest;
    ErrorCallback errorCallback; /* never null */
};

/* Passes the connection's current message to the handle's callback. */
void reportError(Dataset *dataset);

/* Passes a fixed SQLite text (sqlite3_errstr) for failures SQLite never saw,
   such as a null argument (SQLITE_MISUSE) or a failed allocation. */
void reportCode(Dataset *dataset, int code);

/* 1 while the run's transaction is open. Once SQLite has rolled it back by
   itself (after a full disk or an I/O error) every write gives 0, reported
   with SQLite's text for SQLITE_ABORT: it would otherwise be committed on its
   own, outside any run. */
int runIsOpen(Dataset *dataset);

#endif
