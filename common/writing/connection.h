#ifndef STROV_COMMON_CONNECTION_H
#define STROV_COMMON_CONNECTION_H

/* Opening and closing the connection of a handle, the same in every version;
   each version passes its own statement texts and its way of reporting. */

#include <sqlite3.h>
#include <stddef.h>

#include "common/writing/sqlite_support.h"

/* The first steps of opening a handle in versions 2 and 3: the lockless VFS
   is registered, and the reporter is the host's callback, or printSqliteError
   when it gave none. Null, reported, when path is null. */
Reporter openingReporter(const char *path, Reporter onError);

/* A zeroed handle record of size bytes, or null when it cannot be allocated:
   a failure told only to a callback of the host's (onError), never printed
   by the default reporter. */
void *allocateHandle(size_t size, Reporter onError);

/* Runs a fixed statement; reports SQLite's message and returns 0 on failure. */
int execute(sqlite3 *db, const char *sql, Reporter report);

/* How a failed sqlite3_open is told: to the reporter like any failure, or as
   the line "Error opening %s: %s\n" (path, SQLite's message) on standard
   output. */
enum OpenFailure { openFailureReported, openFailurePrinted };

/* Opens *db at path, guards the connection and runs the pragmas every
   version runs. SQLite gets the file of that name, never a URI. With
   removeFirst, a regular file there is deleted with its journal, log and log
   index, while its reserved lock is held (see removeUnheldFile in
   connection.cpp), and a link or other name is deleted itself; a directory
   stays, and the open fails on it. Refused as SQLite's own failures to open
   are told: a journal or write-ahead log name beside the file that holds
   anything but a regular file, a log beside a file that stays or beside a
   new file where no old file took it along, and for an existing file a
   header in WAL mode ("unable to open database file"), all looked at before
   SQLite reads anything; a file that a run writes now, which removeFirst
   would delete ("database is locked"). Every failure is told once and gives
   0; *db may then hold a connection to close. */
int openConnection(sqlite3 **db, const char *path, int removeFirst, OpenFailure openFailure, Reporter report);

/* 1 while the path of db's file still leads to the file db has open (the
   same file, not deleted): a run that lost its file to a start elsewhere, or
   to the host, wrote into a file nobody can open again. 1 where SQLite
   cannot tell (on Windows an open database file can be neither deleted nor
   replaced). */
int fileStillAtPath(sqlite3 *db);

/* Prepares the handle's two column inserts; the second is not tried when the
   first fails. Reports and returns 0 on failure. */
int prepareColumnInserts(sqlite3 *db, const char *columnSql, const char *stringColumnSql, sqlite3_stmt **insertColumn,
                         sqlite3_stmt **insertStringColumn, Reporter report);

/* Finalizes the two column inserts and forgets them. */
void finalizeColumnInserts(sqlite3_stmt **insertColumn, sqlite3_stmt **insertStringColumn);

/* Finalizes the two column inserts and closes the connection, which also
   ends a transaction left open. */
void closeConnection(sqlite3 *db, sqlite3_stmt **insertColumn, sqlite3_stmt **insertStringColumn);

#endif
