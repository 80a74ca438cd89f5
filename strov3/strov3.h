/*
 * strov3.h: writing version-3 Strov dataset files (format 3, minor 2).
 *
 * A dataset file is one SQLite database holding N rows, typed columns stored
 * whole as blobs, one label per row, metadata entries and aux fields. Link
 * libstrov3_x64.so (or libstrov3_x32.so) or load it with dlopen; on Windows,
 * strov3_x64.dll (or strov3_x32.dll) with LoadLibrary, sqlite3.dll beside it.
 *
 * Calling convention: every function and callback type here is cdecl, the C
 * default, on both architectures (32-bit Windows too); paths are UTF-8.
 *
 * Ownership: the library owns every Dataset and everything in it; the host
 * owns every array and text it passes, which the library only reads during
 * the call. The one exception is the aux buffer of setMetaData.
 *
 * Results: int32_t 1 for success, 0 for failure; Dataset pointers are null on
 * failure. Failures pass SQLite's message to the handle's ErrorCallback once
 * (or print "SQLite Error: %s\n" to standard output when none was given).
 * After a failed call the handle stays usable, with its transaction open.
 *
 * Concurrency: the first open of the process registers a lockless SQLite VFS
 * named "strov" as SQLite's default for the whole process; no connection of
 * the process waits for or fails on a file lock afterwards. Its connections
 * still take the locks they can, so other processes (and a reader's check
 * for an abandoned journal) see a run's locks: a writer elsewhere gets
 * "database is locked". Write one dataset file through one handle at a time,
 * one thread per handle.
 *
 * Stored SQL: every connection the library opens runs no triggers and reads
 * no views of the file, and refuses to change the schema by hand (SQLite's
 * defensive mode).
 */

/*
 * Unloading: do not dlclose (FreeLibrary) this library once it has opened a
 * dataset. The lockless VFS it registered stays SQLite's default for the
 * rest of the process, and SQLite keeps calling into the library through it.
 */
#ifndef STROV3_H
#define STROV3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; released by endDataset or rollback. */
typedef struct Dataset Dataset;

/* message: owned by the library, valid during the call only. */
typedef void (*ErrorCallback)(const char *message);

/* index: zero-based index of the item just stored. Return 0 to stop; the
   operation then returns 0 without a message. */
typedef int32_t (*ProgressCallback)(int32_t index);

/* ---- Lifecycle ---------------------------------------------------------- */

/* Registers the lockless VFS as SQLite's default, once per process. Optional:
   every open calls it. */
void registerLocklessVfs(void);

/* A bare handle: no transaction, no column statements, no digests; each
   statement through it commits by itself. Only metadata and aux-field calls
   work on it. path: read during the call. removeFirst non-zero deletes any
   file at path first. onError may be null. */
Dataset *openStrov(const char *path, ErrorCallback onError, int32_t removeFirst);

/* Creates a new file of rowCount rows (any file at path is deleted first,
   with the journal, write-ahead log and log index beside it, unless a run
   writes it: "database is locked"; a directory stays, and the start fails)
   and opens the run's transaction. A start whose new file another start
   replaced before its first write fails with "database is locked". path, name: read during the call. */
Dataset *startDataset(const char *path, const char *name, int32_t rowCount, ErrorCallback onError);

/* Opens an existing, ended version-3 file to append; null without a message
   when the file holds no stored digests. path: read during the call.
   The row count N is "SELECT MAX(id) FROM row_data;", 0 when row_data is
   empty (a file whose labels were never written: its appended columns are
   empty), and every column and label call reads N elements from the host's
   arrays. A file whose row_data ids are not 1 to N, or with a column shorter
   than N rows of its kind, or whose schema
   declares what the format does not (a CHECK, DEFAULT, COLLATE or generated
   column, another type, a UNIQUE, partial or expression index, a view in
   place of a table), is refused: null, the reason to onError (for example
   "row_data holds 16 rows but column "a" holds 32 bytes, too few for 16"),
   the file unchanged. A host appending to a file it did not write sizes its
   arrays by row_data's rows (the reader's strov_row_count is the columns'
   count for a file without labels, not N). */
Dataset *reopenDataset(const char *path, ErrorCallback onError);

/* Creates meta_data and its creation entries (startDataset calls it).
   name: read during the call. */
int32_t createMetaDataTable(Dataset *dataset, const char *name);

/* Adds an entry (replace 0), or replaces the value of every entry with this
   table and entry name (replace non-zero; adds one when none matches), then
   attaches aux to every entry with this table name, name and value.
   tableName, name, value: read during the call; value may be null.
   aux: may be null; otherwise malloc'd by the caller and owned by the library
   from the call on, on success and failure alike: never free it yourself. */
int32_t setMetaData(Dataset *dataset, const char *tableName, const char *name, const char *value, void *aux,
                    int32_t auxLength, int32_t replace);

/* Stores both digests, commits, compacts when vacuum is non-zero, closes and
   releases the handle. A run whose file path no longer leads to (deleted or
   replaced meanwhile) is told to onError as "disk I/O error", as is a failed
   commit, with SQLite's message. dataset: invalid afterwards. */
void endDataset(Dataset *dataset, int32_t vacuum);

/* Discards everything since the run began, closes and releases the handle.
   dataset: invalid afterwards. */
void rollback(Dataset *dataset);

/* ---- Value codes and packing ------------------------------------------ */

/* Missing-value codes: 0x80000000, negative infinity, and the most negative
   finite float (0xFF7FFFFF, not an infinity). */
int32_t missingValueInt(void);
double missingValueDouble(void);
float missingValueFloat(void);

/* Bit-packed booleans: row i is bit (i mod 8) of byte (i div 8).
   bytes: the host's buffer, read or written at one byte; index not checked. */
void setBit(unsigned char *bytes, int32_t index);
void clearBit(unsigned char *bytes, int32_t index);
int32_t testBit(const unsigned char *bytes, int32_t index);

/* Str4 codes: row i is bits 2(i mod 4) and 2(i mod 4)+1 of byte (i div 4).
   code: 0 to 3, not checked. bytes: the host's buffer. */
void setStr4Value(unsigned char *bytes, int32_t index, int32_t code);
int32_t getStr4Value(const unsigned char *bytes, int32_t index);

/* ---- Columns ------------------------------------------------------------ */

/* Each writer adds one column of the dataset's N rows (its rowCount) as one
   row of col_data and feeds its name into the column-name digest; the order
   of successful calls is the order of the columns. They need a handle from
   startDataset or reopenDataset: on one from openStrov alone they return 0
   with SQLite's text for SQLITE_MISUSE. A failed write stores nothing and
   leaves the handle ready for the next one.
   name: any length, read during the call. Arrays: read during the call only,
   never changed; the host may reuse or free them as soon as it returns.
   format: stored unchanged. */

/* bits: ceil(N/8) bytes, row i in bit (i mod 8) of byte (i div 8). */
int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *bits, int32_t format);

/* values: N elements each. */
int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format);
int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format);
int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format);

/* codes: N entries, each selecting one of the count strings (not checked).
   strings: count texts, read during the call; may be null when count is 0. */
int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t count, int32_t format);

/* codes: ceil(N/4) bytes of 2-bit codes, row i in bits 2(i mod 4) and
   2(i mod 4)+1 of byte (i div 4). strings: count texts, at most 4 (more give
   0 without a message and nothing stored); with format 3 no string table is
   stored and strings is not read (it may be null). */
int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t count, int32_t format);

/* ---- Metadata and row labels ------------------------------------------- */

/* Adds a dataset entry (table name "STROV"); entries with the same name are
   kept side by side. name, value: read during the call. */
int32_t addMetaData(Dataset *dataset, const char *name, const char *value);

/* Appends the dataset's N labels to row_data, in row order, feeding each into
   the row-label digest, between a "row_label_header" entry holding header and
   a "row_label_max_char_width" entry holding the longest label's length in
   bytes. A further call appends N more. Needs a handle from startDataset or
   reopenDataset (SQLITE_MISUSE otherwise). header, labels (N texts): read
   during the call; label i is read before progress(i) is called and never
   after, so that the host may rewrite or release it there. progress: may be
   null; called once label i is stored, digested and measured, with no
   statement of the library running, so that it may call any function of this
   library (a further addRowLabels from it appends its rows after those
   stored so far); returning 0 stops after that label, which stays stored,
   and the call returns 0 without a message and without the width entry. */
int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels, ProgressCallback progress);

/* ---- Aux fields ---------------------------------------------------------- */

/* Adds a column named fieldName, of no declared type, to tableName ("col_data"
   or "row_data") and an "aux_field" entry naming it. Works on any handle;
   digests are not touched. tableName, fieldName: any text and length, read
   during the call. On meta_data, a field that would be the third named
   rowid, oid or _rowid_ (any letter case) is refused with the message
   "table meta_data: a third field named rowid, oid or _rowid_ would hide the
   order of its rows" and nothing changes: the entries' order is their row
   key's, which such a file leaves no name, and reopen refuses it. */
int32_t addAuxField(Dataset *dataset, const char *tableName, const char *fieldName);

/* Set value i of the field in the row whose id is i + 1 (ids past the last
   row change nothing). values: count elements, read during the call, value i
   before progress(i) is called and never after. count 0 gives 0 without a
   message. progress: may be null; called once value i is stored, and it may
   call any function of this library; returning 0 stops after that value,
   which stays stored, and the call returns 0 without a message.
   The string setter also adds a "field_max_char_width" entry whose aux holds
   the longest value's length in bytes as decimal digits. */
int32_t setAuxFieldIntValues(Dataset *dataset, const char *tableName, const char *fieldName, const int32_t *values,
                             int32_t count, ProgressCallback progress);
int32_t setAuxFieldDoubleValues(Dataset *dataset, const char *tableName, const char *fieldName, const double *values,
                                int32_t count, ProgressCallback progress);
int32_t setAuxFieldStringValues(Dataset *dataset, const char *tableName, const char *fieldName,
                                const char *const *values, int32_t count, ProgressCallback progress);

#ifdef __cplusplus
}
#endif

#endif
