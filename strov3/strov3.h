/*
 * strov3.h: writing version-3 Strov dataset files (format 3, minor 2).
 *
 * A dataset file is one SQLite database holding N rows, typed columns stored
 * whole as blobs, one label per row, metadata entries and aux fields. Link
 * libstrov3_x64.so (or libstrov3_x32.so) or load it with dlopen.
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
 * the process takes file locks afterwards. Write one dataset file through one
 * handle at a time, one thread per handle.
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

/* Creates a new file of rowCount rows (any file at path is deleted first) and
   opens the run's transaction. path, name: read during the call. */
Dataset *startDataset(const char *path, const char *name, int32_t rowCount, ErrorCallback onError);

/* Opens an existing, ended version-3 file to append; null without a message
   when the file holds no stored digests. path: read during the call. */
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
int32_t setMetaData(Dataset *dataset, const char *tableName, const char *name, const char *value,
                    void *aux, int32_t auxLength, int32_t replace);

/* Stores both digests, commits, compacts when vacuum is non-zero, closes and
   releases the handle. dataset: invalid afterwards. */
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

#ifdef __cplusplus
}
#endif

#endif
