#ifndef STROV_COMMON_OPEN_CHECKS_H
#define STROV_COMMON_OPEN_CHECKS_H

/* What every open of a dataset file looks at, the same in the writers, the
   reader and the tool: the name SQLite is given, the files beside the
   dataset file, the file's journal mode and whether a run holds it now.
   Nothing here throws or prints. */

#include <sqlite3.h>

/* The name to hand SQLite for a host's path. SQLite takes a name beginning
   "file:" for a URI (naming another file, an in-memory database, options),
   so a relative one gets "./" before it and names the file it spells; an
   absolute path cannot begin so, and every other path is SQLite's name as it
   is. *copy gets the block to release with free() (null when the path itself
   is the name). Null when no memory. */
const char *sqliteFileName(const char *path, char **copy);

/* SQLITE_OK when nothing but regular files stands at the journal's and the
   write-ahead log's names beside path and, when refuseLog, nothing at all at
   the log's: a log makes SQLite turn the connection to WAL mode. Else
   SQLITE_CANTOPEN, or SQLITE_NOMEM. Looked at before SQLite opens anything. */
int checkSideFiles(const char *path, int refuseLog);

/* 1 when the header of db's main file says WAL mode (byte 18 or 19 is 2),
   which no dataset file uses. It is read straight from the file, before any
   statement: the first statement would create the log and its index beside
   the file. */
int isWalFile(sqlite3 *db);

/* 1 when a connection, of this process or another, holds the reserved lock
   of db's main file or more: a run is writing the file now. */
int fileHasWriter(sqlite3 *db);

#endif
