#ifndef STROV_BENCH_DIRECT_SQLITE_H
#define STROV_BENCH_DIRECT_SQLITE_H

/* The baselines that use SQLite directly: the same pragmas, schema and
   statements as each version, without the library in between. */

#include <sqlite3.h>
#include <stdint.h>

#include <string>
#include <vector>

/* Deletes any file at path, opens it and runs that version's pragmas. */
sqlite3 *openDirect(const std::string &path, int version);
void execDirect(sqlite3 *db, const char *sql);
sqlite3_stmt *prepareDirect(sqlite3 *db, const char *sql);
/* Steps once and resets; throws unless the step gives SQLITE_DONE. */
void stepDirect(sqlite3 *db, sqlite3_stmt *statement);
void closeDirect(sqlite3 *db);

/* The CREATE TABLE texts of each version. */
const char *colDataSchema(int version);
const char *rowDataSchema(int version);
const char *metaDataSchema(int version);
/* The two column inserts of each version. */
const char *insertColumnText(int version);
const char *insertStringColumnText(int version);

/* The string-list blob: each text and its NUL, back to back. */
std::vector<char> packList(const char *const *texts, int32_t count);

#endif
