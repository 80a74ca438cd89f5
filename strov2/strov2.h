/*
 * strov2.h: writing version-2 Strov dataset files.
 *
 * A dataset file is one SQLite database holding N rows, typed columns stored
 * whole as blobs, optional row labels, metadata entries and per-column
 * properties. Link libstrov2_x64.so (or libstrov2_x32.so) or load it with
 * dlopen; on Windows, strov2_x64.dll (or strov2_x32.dll) with LoadLibrary,
 * sqlite3.dll beside it.
 *
 * Calling convention: every function and callback type here is cdecl, the C
 * default, on both architectures (32-bit Windows too); paths are UTF-8.
 *
 * Ownership: the library owns every Dataset and everything in it; the host
 * owns every array and text it passes, which the library only reads during
 * the call and never changes.
 *
 * Results: int32_t 1 for success, 0 for failure; Dataset pointers are null on
 * failure. Failures pass SQLite's message to the handle's ErrorCallback once
 * (or print "SQLite Error: %s\n" to standard output when none was given); a
 * file that cannot be opened prints "Error opening <path>: <message>\n" to
 * standard output instead. After a failed call the handle stays usable, with
 * its transaction open; endDataset commits whatever was written.
 *
 * Concurrency: the first start or reopen of the process registers a lockless
 * SQLite VFS named "strov" as SQLite's default for the whole process; no
 * connection of the process waits for or fails on a file lock afterwards.
 * Its connections still take the locks they can, so other processes (and a
 * reader's check for an abandoned journal) see a run's locks: a writer
 * elsewhere gets "database is locked". Write one dataset file through one
 * handle at a time, one thread per handle.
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
#ifndef STROV2_H
#define STROV2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; released by endDataset. */
typedef struct Dataset Dataset;

/* message: owned by the library, valid during the call only. */
typedef void (*ErrorCallback)(const char *message);

/* index: zero-based index of the item just stored. Return 0 to stop; the
   operation then returns 0 without a message. */
typedef int32_t (*ProgressCallback)(int32_t index);

/* ---- Lifecycle ---------------------------------------------------------- */

/* Creates a new file of rowCount rows (any file at path is deleted first,
   with the journal, write-ahead log and log index beside it, unless a run
   writes it: "database is locked"; a directory stays, and the start fails)
   and opens the run's transaction. A start whose new file another start
   replaced before its first write fails with "database is locked". path, name: read during the call. rowCount:
   0 or more. onError: may be null. */
Dataset *startDataset(const char *path, const char *name, int32_t rowCount, ErrorCallback onError);

/* Opens an existing, ended version-2 file to append. Null without a message
   when the file holds no stored digests. path: read during the call.
   onError: may be null.
   The row count N is "SELECT COUNT(*) FROM row_data;", 0 when row_data is
   empty (a file whose labels were never written: its appended columns are
   empty), and every column and label call reads N elements from the host's
   arrays. A file whose row_data ids are not 1 to N, or with a column shorter
   than N rows of its kind (a double column may hold 4 bytes a row after
   updateFloatColumn), or whose schema declares what the
   format does not (a CHECK, DEFAULT, COLLATE or generated column, another
   type, a UNIQUE, partial or expression index, a view in place of a table),
   is refused: null, the reason to onError (for example "row_data holds 16
   rows but column "a" holds 32 bytes, too few for 16"), the file unchanged.
   A host appending to a file it did not write sizes its arrays by row_data's
   rows (the reader's strov_row_count is the columns' count for a file
   without labels, not N). */
Dataset *reopenDataset(const char *path, ErrorCallback onError);

/* Stores both digests, commits, compacts when vacuum is non-zero, closes and
   releases the handle. newFile non-zero inserts the digest entries (a file
   just started, or one whose labels were replaced by updateRowLabels); 0
   updates the entries the file already has. A run whose file path no
   longer leads to (deleted or replaced meanwhile) is told to onError as
   "disk I/O error", as is a failed commit, with SQLite's message.
   dataset: invalid afterwards. */
void endDataset(Dataset *dataset, int32_t newFile, int32_t vacuum);

/* Appends one meta_data entry. type: its MetaType, 1 for an entry about the
   dataset, 2 for one about column properties (any integer is stored).
   name, value: read during the call. */
int32_t setMetaData(Dataset *dataset, int32_t type, const char *name, const char *value);

/* Sets the value of every entry with this type and name; 1 also when there
   is none. name, value: read during the call. */
int32_t updateMetaData(Dataset *dataset, int32_t type, const char *name, const char *value);

/* ---- Column writers ----------------------------------------------------- */

/* Each writer adds one column of the dataset's N rows and feeds its name into
   the column-name digest. Columns get the ids 1, 2, ... in the order they are
   added to the file.
   name: read during the call.
   propertyValues: may be null; otherwise one text (or null, leaving that
   property NULL) per name of the latest addColumnProperties call on this
   handle, stored as TEXT in that property column. Read during the call.
   format: stored unchanged. Arrays: read during the call. */

/* flags: ceil(N/8) bytes, row i in bit (i mod 8) of byte (i div 8). */
int32_t addBoolColumn(Dataset *dataset, const char *name, const unsigned char *flags, int32_t format,
                      const char *const *propertyValues);

/* values: N int32 values. */
int32_t addIntColumn(Dataset *dataset, const char *name, const int32_t *values, int32_t format,
                     const char *const *propertyValues);

/* values: N doubles. */
int32_t addDoubleColumn(Dataset *dataset, const char *name, const double *values, int32_t format,
                        const char *const *propertyValues);

/* values: N floats. */
int32_t addFloatColumn(Dataset *dataset, const char *name, const float *values, int32_t format,
                       const char *const *propertyValues);

/* codes: N int32 codes into strings. strings: stringCount texts, stored as
   one blob of NUL-terminated texts. */
int32_t addStrColumn(Dataset *dataset, const char *name, const int32_t *codes, const char *const *strings,
                     int32_t stringCount, int32_t format, const char *const *propertyValues);

/* codes: ceil(N/4) bytes of 2-bit codes, row i in bits 2(i mod 4) and
   2(i mod 4)+1 of byte (i div 4). strings: at most 4 texts, stored as one
   TEXT value of NUL-terminated texts; more than 4 returns 0 without a
   message and writes nothing. */
int32_t addStr4Column(Dataset *dataset, const char *name, const unsigned char *codes, const char *const *strings,
                      int32_t stringCount, int32_t format, const char *const *propertyValues);

/* Replaces the data of column columnId by N floats, whatever the column's
   type; name, type and properties stay and no digest changes. An id without
   a column changes nothing and returns 1. values: read during the call. */
int32_t updateFloatColumn(Dataset *dataset, int32_t columnId, const float *values);

/* ---- Metadata lists, column properties, row labels ---------------------- */

/* Append count entries (names[i], values[i]) of type 1 (dataset) or 2
   (column property), in index order; stop at the first failure, keeping the
   entries before it. count 0 or less writes nothing and returns 1. Arrays and
   texts: read during the call. */
int32_t setDatasetMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count);
int32_t setColumnPropertyMetaData(Dataset *dataset, const char *const *names, const char *const *values, int32_t count);

/* Adds one untyped property column to col_data per name and makes these names
   the handle's property names, which later column writers match their
   propertyValues to by index. The library keeps its own copies; names: read
   during the call. */
int32_t addColumnProperties(Dataset *dataset, const char *const *names, int32_t count);

/* Sets property propertyName of column i+1 to values[i] as an INTEGER, for
   each of the file's columns, skipping values of -1. values: one per column
   of the file. progress: may be null; called with i after each stored value.
   Null propertyName or values returns 0 without a message. */
int32_t setColumnPropertyIntValues(Dataset *dataset, const char *propertyName, const int32_t *values,
                                   ProgressCallback progress);

/* Adds the label column to row_data (once per file), the "Row Label Header"
   entry and one row per label, feeding the row-label digest.
   labels: N texts. header, labels: read during the call. */
int32_t addRowLabels(Dataset *dataset, const char *header, const char *const *labels);

/* Replaces every row of row_data by the N labels given, continuing the
   row-label digest, and deletes both digest entries: end the dataset with
   newFile non-zero to store them again. header: not read. labels: N texts,
   read during the call. */
int32_t updateRowLabels(Dataset *dataset, const char *header, const char *const *labels);

/* ---- MD5 ---------------------------------------------------------------- */

/* The running MD5 (RFC 1321) the library keeps over names. The host allocates
   the record; the library keeps no pointer to it. */
#ifndef STROV_MD5_CONTEXT_DEFINED
#define STROV_MD5_CONTEXT_DEFINED
typedef struct MD5Context {
    uint32_t state[4];        /* chaining words A, B, C, D */
    uint32_t countLow;        /* bytes fed, modulo 2^32 */
    uint32_t countHigh;       /* carries of countLow */
    unsigned char buffer[64]; /* the block not yet compressed */
} MD5Context;
#endif

/* Starts from the RFC 1321 initial values. */
void MD5Init(MD5Context *context);

/* Starts from the chaining words of a stored digest. digest: 16 bytes. */
void MD5InitWithDigest(MD5Context *context, const unsigned char *digest);

/* Feeds length bytes of data. */
void MD5Update(MD5Context *context, const unsigned char *data, uint32_t length);

/* Writes the 16-byte digest, then zeroes the whole context. Note the order:
   digest first. */
void MD5Final(unsigned char *digest, MD5Context *context);

/* One compression of a 64-byte block into four chaining words (pass the
   context: they are its first field). */
void MD5Transform(uint32_t *state, const uint32_t *block);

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
