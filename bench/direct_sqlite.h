#ifndef STROV_BENCH_DIRECT_SQLITE_H
#define STROV_BENCH_DIRECT_SQLITE_H

/* The baselines that use SQLite directly: the same pragmas, schema and
   statements as each version, without the library in between. They run
   through the lockless VFS the libraries register as the process's default,
   so both sides pay the same file layer. */

#include <sqlite3.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bench/harness.h"

/* Deletes any file at path, opens it and runs that version's pragmas; with a
   pageSize, the file gets pages of that size first (and the page cache its
   size again, counted in those pages). */
sqlite3 *openDirect(const std::string &path, int version, int pageSize = 0);

/* The page size the library gives a new file of n rows, read from one it
   writes. */
int libraryPageSize(const Context &context, const hostkit::Writer &writer, int32_t n);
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

/* What a version-3 or version-2 end stores besides its commit: the two
   digest entries, from the MD5 states of the names and labels written. */
void storeDigestEntries(sqlite3 *db, int version, const unsigned char names[16], const unsigned char labels[16]);
/* The MD5 digest of some bytes, and of nothing. */
void md5Of(const void *data, size_t length, unsigned char digest[16]);

/* Makes a closed file durable: fsync of the file, and with directory of the
   directory holding it too (a new SQLite file's name must reach the disk). */
void makeDurable(const std::string &path, bool directory);

/* Compares two SQLite files table by table, row by row and value by value
   (type and bytes), leaving out the meta_data entry named create_time;
   returns the first difference, or an empty text when there is none. */
std::string compareSqliteFiles(const std::string &a, const std::string &b);

/* Throws unless the first value of the query on the file at path holds
   exactly these bytes; a file of other kind is read whole when sql is null. */
void requireBytes(const std::string &path, const char *sql, const void *data, size_t length);

/* Throws unless row_data of the file at path holds exactly these labels, in
   id order. */
void requireLabels(const std::string &path, const std::vector<const char *> &labels);

/* What a version-3 start writes into meta_data: name, provider, version,
   minor_version and create_time. */
void writeStartEntriesVersion3(sqlite3 *db, const char *name);

/* What a version-3 addRowLabels does: the header entry, the labels inserted
   batch rows per statement (1: one bound statement per row; 0: all in one
   statement over the host's array, through the table-valued function of
   common/writing/label_table.h, which the call registers on db), their MD5 into
   digest, and the width entry with its aux. */
void insertLabelsVersion3(sqlite3 *db, const char *header, const char *const *labels, int32_t n, int batch,
                          unsigned char digest[16]);

/* The string-list blob: each text and its NUL, back to back. */
std::vector<char> packList(const char *const *texts, int32_t count);

#endif
