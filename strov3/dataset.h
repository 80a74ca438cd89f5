#ifndef STROV3_DATASET_H
#define STROV3_DATASET_H

#include <sqlite3.h>
#include <stdint.h>

#include "common/rules/md5.h"
/* Every function the public header declares may be exported; the version
   script decides which are. */
#pragma GCC visibility push(default)
#include "strov3/strov3.h"
#pragma GCC visibility pop

/* The version-3 handle. Everything in it belongs to the library. */
struct Dataset {
    int32_t rowCount;
    sqlite3 *db;
    sqlite3_stmt *insertColumn;       /* bool, int, float and double columns */
    sqlite3_stmt *insertStringColumn; /* string and Str4 columns */
    int32_t nativeByteOrder;
    MD5Context *columnNameDigest;
    MD5Context *rowLabelDigest;
    ErrorCallback errorCallback; /* never null */
    int32_t holdsRun;            /* 1 when made by startDataset or reopenDataset */
};

/* Passes the connection's current message to the handle's callback. */
void reportError(Dataset *dataset);

/* Passes a fixed SQLite text (sqlite3_errstr) for failures SQLite never saw. */
void reportCode(Dataset *dataset, int code);

/* 1 while the handle may write. A handle that holds a run gives 0, reported
   with SQLite's text for SQLITE_ABORT, once SQLite has rolled the run back by
   itself (after a full disk or an I/O error): its writes would otherwise be
   committed one by one outside any run. */
int runIsOpen(Dataset *dataset);

/* Adds a width entry: value (the digits themselves when null) with the
   decimal digits of width as its aux, without a terminating zero. */
int32_t addWidthEntry(Dataset *dataset, const char *tableName, const char *name, const char *value, int64_t width);

#endif
