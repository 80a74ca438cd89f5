#ifndef STROV_COMMON_CONNECTION_GUARD_H
#define STROV_COMMON_CONNECTION_GUARD_H

/* What every connection the system opens on a dataset file goes through,
   before it runs a statement of its own: the writers', the reader's and the
   tool's. SQL stored in a file (a trigger rewriting a new column or the
   digests, a view standing in for a table, a function a schema names) never
   runs, since no statement of ours needs any of it: triggers and views are
   off, the schema is not trusted, and defensive mode is on. */

#include <sqlite3.h>

/* Who uses a connection. A reader keeps a cache of its own bound instead of
   the one the file stores (its default_cache_size, which the file's writer
   chose, and which a hostile file may set to any size); a writer keeps the
   file's, and the files it writes stay byte for byte as they were. */
enum ConnectionUse { writingConnection, readingConnection };

/* The reader's cache: at most 8 MiB of pages, as "PRAGMA cache_size" takes
   it (negative: KiB). */
const int readerCacheSize = -8192;

/* Guards db, just opened. For a reading connection it then sets the cache,
   which makes SQLite read the schema first (a stored default would replace
   the bound otherwise): that is the connection's first statement. SQLITE_OK,
   or the first failing result with *message SQLite's text for it; a failure
   is a failure of the open. */
int guardConnection(sqlite3 *db, ConnectionUse use, const char **message);

/* "PRAGMA cache_size=size" on db, as SQLite takes it (negative: KiB); its
   result. Allocates nothing of its own, so that a destructor may call it. */
int setCacheSize(sqlite3 *db, int size);

#endif
