#ifndef STROV_SQL_H
#define STROV_SQL_H

/* strov_sql: a loadable SQLite extension that shows a dataset file's rows as
   a read-only virtual table, decoded by the reader (strovread, compiled in).

   Load it like any SQLite extension: `.load PATH` in the sqlite3 shell,
   sqlite3_load_extension(db, PATH, 0, &error) in C, or
   connection.load_extension(PATH) in Python. SQLite finds the entry point
   by the file's name (libstrov_sql.so on Linux, strov_sql.dll on Windows):
   sqlite3_strovsql_init, and sqlite3_extension_init as well.

   Loading registers the module "strov" on the connection. The table of the
   same name is there at once, over the connection's main database:
     SELECT * FROM strov;
   A dataset attached under another schema name gets its own table, in temp
   (a table stored in a database file would change that file):
     CREATE VIRTUAL TABLE temp.other USING strov(schema_name);

   Rows: one per dataset row, the rowid its number counted from 1. Columns:
   "label" first when the file has labels, then one per dataset column under
   its name, in file order (a name met before, compared without case, gets
   "_" and its column number appended). Booleans are 0 and 1, int32 an
   INTEGER, float and double a REAL, string and Str4 columns their texts (a
   Str4 column without strings its codes 0 to 3); the missing-value codes
   are NULL.

   The file is opened through the reader, read-only, when the table is first
   used on the connection, and stays open until the connection closes (or the
   temp table is dropped); its columns are those of that moment. Reading a
   value the reader refuses fails the statement with the reader's message,
   which names the column. Writes are refused.

   On Windows, strov_sql.dll needs sqlite3.dll beside it for the reader's own
   connection; the table itself works through the loading program's SQLite. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define STROV_SQL_API __attribute__((visibility("default")))
#else
#define STROV_SQL_API
#endif

struct sqlite3;
struct sqlite3_api_routines;

/* The entry point SQLite derives from the file's name, and the one it tries
   first; both register the module. */
STROV_SQL_API int sqlite3_strovsql_init(struct sqlite3 *db, char **error, const struct sqlite3_api_routines *api);
STROV_SQL_API int sqlite3_extension_init(struct sqlite3 *db, char **error, const struct sqlite3_api_routines *api);

#ifdef __cplusplus
}
#endif

#endif
