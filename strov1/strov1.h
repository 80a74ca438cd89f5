/*
 * strov1.h: writing version-1 Strov dataset files.
 *
 * A dataset file is one SQLite database holding N rows, typed columns stored
 * whole as blobs, optional row labels, metadata entries and optional
 * per-column text properties. The file is written in one pass from nothing
 * and cannot be reopened. Link libstrov1_x64.so (64-bit only) or load it
 * with dlopen; on Windows, strov1_x64.dll with LoadLibrary, sqlite3.dll
 * beside it.
 *
 * Calling convention: every function here is cdecl, the C default; paths
 * are UTF-8.
 *
 * Ownership: the library owns every Dataset and everything in it; the host
 * owns every array and text it passes, which the library only reads during
 * the call (SQLite keeps its own copies).
 *
 * Results: int32_t 1 for success, 0 for failure; startDataset returns null on
 * failure. There is no error callback: failures print one line to standard
 * output, "SQLite Error: %s\n" with SQLite's message, or
 * "Error opening %s: %s\n" with the path and SQLite's message when the file
 * cannot be opened. A negative row or word count is refused before anything
 * is written, with SQLite's text for misuse. After a failed call the handle
 * stays usable: its transaction stays open and what was written before the
 * failure stays in it. Once SQLite has rolled the transaction back by itself
 * (after a full disk or an I/O error) every later write returns 0 and prints
 * "SQLite Error: query aborted".
 *
 * Concurrency: the first startDataset of the process registers a lockless
 * SQLite VFS named "strov" as SQLite's default for the whole process; no
 * connection of the process waits for or fails on a file lock afterwards.
 * Its connections still take the locks they can, so other processes see a
 * run's locks: a writer elsewhere gets "database is locked". Write one
 * dataset file through one handle at a time, one thread per handle, and let
 * nothing else write the file before endDataset has returned.
 */

/*
 * Unloading: do not dlclose (FreeLibrary) this library once it has opened a
 * dataset. The lockless VFS it registered stays SQLite's default for the
 * rest of the process, and SQLite keeps calling into the library through it.
 */
#ifndef STROV1_H
#define STROV1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; released by endDataset. */
typedef struct Dataset Dataset;

/* ---- Lifecycle ---------------------------------------------------------- */

/* Deletes any file at path, with the journal, write-ahead log and log index
   beside it, unless a run writes it ("database is locked"; a directory
   stays, and the start fails), creates
   a new dataset file of rowCount rows (0 or more; ids 1 to rowCount are
   written at once) with its standard metadata, and opens the one transaction
   everything goes into.
   path, name: read during the call. Returns null on failure; the file that
   was at path is gone then, unless rowCount was negative. */
Dataset *startDataset(const char *path, const char *name, int32_t rowCount);

/* Commits, closes and releases the handle. A failed commit prints
   "SQLite Error: %s\n" with SQLite's message (the run is then lost), unless
   SQLite had rolled the run back already (that failure was printed when it
   happened); a dataset whose file path no longer leads to (deleted or
   replaced meanwhile) prints "SQLite Error: disk I/O error\n".
   dataset: invalid afterwards. */
void endDataset(Dataset *dataset);

/* ---- Metadata and column properties ----------------------------------- */

/* Adds count entries (names[i], values[i]) in order; stops at the first
   failure, the entries before it staying. count 0 or less writes nothing.
   names, values: arrays of count texts, read during the call. */
int32_t setDatasetMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count);

/* Adds one TEXT column to the column table per name, of exactly that name,
   and remembers the names (replacing those remembered before) for the
   propertyValues of later column writes. On failure the columns added so far
   stay but the previously remembered names are kept.
   names: array of count texts, copied by the library. */
int32_t setColumnMetaNames(Dataset *dataset, const char *const *names, int32_t count);

/* ---- Column writers ------------------------------------------------------
   name: read during the call. Value arrays: read during the call, never
   written. propertyValues: null, or one text per remembered property name,
   in the same order (ignored while no names are remembered). When setting a
   property fails the column stays written and the call returns 0. */

/* One byte per row: rowCount bytes. */
int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *values,
                      const char *const *propertyValues);

/* wordCount 32-bit words packed by the host, stored as they are whatever the
   row count; wordCount 0 or more. */
int32_t addPackedBoolColumn(Dataset *dataset, const char *name, const uint32_t *words, int32_t wordCount,
                            const char *const *propertyValues);

/* rowCount values. */
int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, const char *const *propertyValues);
int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, const char *const *propertyValues);

/* codes: rowCount codes selecting texts; texts: textCount texts stored as
   the column's list; stringFormat: stored unchanged. */
int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *texts,
                     int32_t textCount, int32_t stringFormat, const char *const *propertyValues);

/* codes: ceil(rowCount / 4) bytes of 2-bit codes (see setStr4Value); at most
   4 texts: with more the call returns 0 without a message and writes
   nothing. */
int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *texts,
                      int32_t textCount, int32_t stringFormat, const char *const *propertyValues);

/* ---- Row labels --------------------------------------------------------- */

/* Adds the label column, the "Row Label Header" entry and one label per row.
   Once per dataset: a second call fails. header: read during the call;
   labels: array of rowCount texts, read during the call. */
int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels);

/* ---- Value codes and packing ------------------------------------------ */

/* Missing-value codes: 0x80000000 and negative infinity. */
int32_t missingValueInt(void);
double missingValueDouble(void);

/* Str4 codes: row i is bits 2(i mod 4) and 2(i mod 4)+1 of byte (i div 4).
   code: 0 to 3, not checked. bytes: the host's buffer; index not checked. */
void setStr4Value(unsigned char *bytes, int32_t index, int32_t code);
int32_t getStr4Value(const unsigned char *bytes, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
