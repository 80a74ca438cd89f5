#ifndef STROV1_DATASET_H
#define STROV1_DATASET_H

#include <sqlite3.h>
#include <stdint.h>

/* Every function the public header declares may be exported; the version
   script decides which are. */
#pragma GCC visibility push(default)
#include "strov1/strov1.h"
#pragma GCC visibility pop

/* The version-1 handle. Everything in it belongs to the library. */
struct Dataset {
    int32_t rowCount;
    sqlite3 *db;
    sqlite3_stmt *insertColumn;       /* bool, packed bool, int and double columns */
    sqlite3_stmt *insertStringColumn; /* string and Str4 columns */
    int32_t nativeByteOrder;
    int32_t propertyCount;
    char **propertyNames; /* propertyCount malloc'd copies */
};

/* Prints the connection's current message as "SQLite Error: %s\n". */
void printError(sqlite3 *db);

/* Prints SQLite's fixed text for a code, for failures SQLite never saw (a
   refused argument, an allocation of our own). */
void printCode(int code);

/* Refuses an argument SQLite never sees: prints its text for misuse and
   returns 0. */
int refuse();

/* 1 while the dataset's transaction is open. Once SQLite has rolled it back
   by itself (after a full disk or an I/O error) every write gives 0, printed
   with SQLite's text for SQLITE_ABORT: it would otherwise be committed on its
   own, outside the dataset's transaction, into a file without its tables. */
int runIsOpen(Dataset *dataset);

/* Runs a fixed statement; prints SQLite's message and returns 0 on failure. */
int execute(Dataset *dataset, const char *sql);

/* One meta_data entry; prints and returns 0 on failure. */
int addMetaEntry(Dataset *dataset, const char *name, const char *value);

#endif
