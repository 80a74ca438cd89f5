#ifndef STROV_COMMON_PAGE_SIZE_H
#define STROV_COMMON_PAGE_SIZE_H

/* The database page size of the files a start of version 3 or 1 creates. A
   page is SQLite's unit of storage, not part of a dataset's content: every
   table, value and entry is the same at any size. Large pages cut a large
   column into fewer pages, so that SQLite writes and reads it in fewer,
   larger calls and keeps fewer b-tree entries for it; every table costs at
   least one page, though, so a small dataset keeps small pages and a small
   file. Version 2 keeps SQLite's default size: its files store a cache size
   counted in pages ("PRAGMA default_cache_size=20000;"), which every program
   that opens one obeys, and larger pages would multiply it. A reopened file
   keeps the size it has, and so does a vacuum, which rebuilds the file at
   the size of the connection's file. */

#include <sqlite3.h>
#include <stdint.h>

#include "common/writing/sqlite_support.h"

/* The page size of a new file of the version (3 or 1) whose start is given
   rowCount rows. */
int32_t newFilePageSize(int version, int32_t rowCount);

/* Runs "PRAGMA page_size=N;" with that size on a connection whose file has
   no table yet; reports and returns 0 on failure. */
int setNewFilePageSize(sqlite3 *db, int version, int32_t rowCount, Reporter report);

/* Lowers the connection's page cache to at most bytes of pages, counted in
   pages of the file's size. Version 2 asks for a cache of 20000 pages, which
   it stores in the file; at 4 KiB that is 80 MB, at the larger pages of a
   file another program (or an older run) made it would be many times more.
   Reports and returns 0 on failure. */
int capPageCache(sqlite3 *db, int64_t bytes, Reporter report);

/* The cache of version 2's "PRAGMA default_cache_size=20000;" at 4 KiB
   pages, the size its files had before they could have larger ones. */
const int64_t version2CacheBytes = int64_t{20000} * 4096;

#endif
