#ifndef STROVREAD_H
#define STROVREAD_H

/* strovread: reads Strov dataset files of versions 1, 2 and 3.

   A file is opened read-only, with views and triggers disabled, a step
   budget on every statement, and nothing trusted: strov_open checks the
   path (a regular file, no journal that is not a regular file, no
   write-ahead log, not in WAL mode, no hot journal, no run writing it; so
   reading creates no file beside it), the schema, the entries, the ids
   and the row count; strov_read_column and strov_load_labels check each
   blob's length, storage class and codes and the labels' ids when they read
   them. The open reads what describes the columns, the entries and the
   counts of row_data, and no column's data, string table or label: its cost
   does not grow with the rows. String tables and labels are read when a
   call first needs them, and the data of a column at each read, only the
   bytes of the rows asked for. A short blob, a code past a string table, a missing table, a wrong
   storage class or an absurd row count is an error, never a crash or a read
   past a buffer. Nothing is printed; every failure is a result code and a
   message. No call lets a C++ exception out: running out of memory (a file
   that asks for more than the process can hold) is STROV_ERROR_NOMEM from
   the calls that return a code, the failure value (0, -1 or null) from the
   others, and strov_last_error says so.

   Ownership: a strov_file belongs to the caller from strov_open until
   strov_close. Every pointer a function below returns (names, strings,
   labels, entries, messages) belongs to the file and stays valid until
   strov_close, unless its comment says otherwise. Buffers passed in belong
   to the caller; the library only writes into them during the call.

   A strov_file is used from one thread at a time.

   Reading a column keeps its blob open until strov_close (up to 64 columns),
   so that a column read range by range walks SQLite's pages once. While one
   is open the file's connection keeps SQLite's shared lock, as an open
   statement does: another program's write to the file waits until
   strov_close. A change another connection commits meanwhile is still seen:
   each call checks the file's change counter first and reads afresh.

   libstrovread.so on Linux, strovread.dll (sqlite3.dll beside it) on
   Windows. Calling convention: every function here is cdecl, the C default,
   on both architectures (32-bit Windows too); paths are UTF-8. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library exports exactly these functions. */
#if defined(__GNUC__)
#define STROV_API __attribute__((visibility("default")))
#else
#define STROV_API
#endif

/* Result codes. STROV_ERROR_OPEN covers the names beside the file too: a
   journal that is not a regular file, a write-ahead log. */
#define STROV_OK 0
#define STROV_ERROR_OPEN 1        /* cannot be opened: missing, a directory, not a regular file, unreadable */
#define STROV_ERROR_NOT_DATASET 2 /* not a dataset file of a known version (nor, maybe, an SQLite file) */
#define STROV_ERROR_CORRUPT 3     /* contradicts its format: short blob, code past a table, wrong type, ... */
#define STROV_ERROR_HOT_JOURNAL 4 /* holds an unfinished run; its journal restores the previous state */
#define STROV_ERROR_BUDGET 5      /* a statement ran past the step budget */
#define STROV_ERROR_RANGE 6       /* an index out of range, or a buffer too small */
#define STROV_ERROR_NOMEM 7
#define STROV_ERROR_MISUSE 8 /* a null argument */
#define STROV_NOT_CHECKED 9  /* strov_verify: no problem found, but the digests could not be checked */
#define STROV_ERROR_BUSY 10  /* another process is writing the file now: its run holds the file and its journal */

/* Column kinds, the same for every version. */
#define STROV_KIND_BOOL 1
#define STROV_KIND_INT32 2
#define STROV_KIND_FLOAT32 3
#define STROV_KIND_DOUBLE 4
#define STROV_KIND_STRING 5
#define STROV_KIND_STR4 6

/* Missing-value codes as stored: int32 values and string codes; the bits of
   a missing float (the most negative finite one); a missing double is
   negative infinity. */
#define STROV_MISSING_INT32 (-2147483647 - 1)
#define STROV_MISSING_FLOAT_BITS 0xFF7FFFFFu

/* Filled by strov_open; owned by the caller, usually on its stack. */
typedef struct strov_error {
    int code;
    char message[512]; /* NUL-terminated, empty on success */
} strov_error;

typedef struct strov_file strov_file;

/* Opens and checks path. Returns the file, or null with *error filled (error
   may be null). A schema that is not the format's (a generated column, a
   CHECK, DEFAULT or COLLATE clause, another declared type, a UNIQUE, partial
   or expression index, a view in place of a table, ...) is refused before any
   row is read, and so is a file whose row_data ids are not 1 to their count;
   both are STROV_ERROR_CORRUPT with a message naming what is wrong. A column
   or the labels not holding the file's row count (strov_row_count) do not
   refuse the file: reading that column, or the labels, fails with a message
   naming it, and strov_verify names each such part. */
STROV_API strov_file *strov_open(const char *path, strov_error *error);
/* Opens path for strov_verify: as strov_open, but a file whose version can
   be told opens even when its tables or columns cannot be read, so that
   verify can name every problem (a refused schema opens with nothing read;
   a file whose ids tell no one row count with the count most of it holds). Only
   the calls of this header that read nothing further are meaningful on it
   besides strov_verify; columns that could not be read are not handed out. */
STROV_API strov_file *strov_open_for_verify(const char *path, strov_error *error);
/* Releases the file and everything it handed out. Null is ignored. */
STROV_API void strov_close(strov_file *file);

/* The message of the last failed call on this file among those that read
   from it (strov_read_column, strov_read_column_rows, strov_load_labels,
   strov_labels, strov_label_rows, strov_column_string_offsets,
   strov_extra_field_value, strov_verify), or of any call that ran out of
   memory; "" after such a call succeeds. strov_column_string_count,
   strov_column_string and strov_column_strings set it when reading the
   column's string table fails and leave it as it was otherwise. Valid until
   the next of them. */
STROV_API const char *strov_last_error(const strov_file *file);

STROV_API int strov_version(const strov_file *file); /* 1, 2 or 3 */
/* The minor version of a version-3 file; -1 when the format has none. */
STROV_API int strov_minor_version(const strov_file *file);
/* N, the file's row count. With rows in row_data, their count. Without,
   the columns': the first column whose data length tells its rows exactly
   (int32, float, double, string codes; any empty
   blob) gives N; a bit-packed boolean or 2-bit Str4 column before it gives
   a range (8 or 4 rows a byte), within which that count must fall. A
   version-2 double column is read as 8-byte doubles unless more of the
   columns hold its count as 4-byte floats (the floats of
   updateFloatColumn). With no column of an exact count, N is the most rows
   the bit-packed and 2-bit columns can hold, and strov_verify notes that it
   chose; 0 without columns. Columns that disagree with the count are
   refused when read. A writer's
   reopenDataset takes row_data's count instead (version 3 its largest id),
   which is 0 for a file without labels: a host appending to such a file
   writes columns of 0 rows. */
STROV_API int64_t strov_row_count(const strov_file *file);
STROV_API int64_t strov_column_count(const strov_file *file);
/* The dataset's "name" entry; null when the file has none. */
STROV_API const char *strov_dataset_name(const strov_file *file);

/* Per column; columns are numbered from 0 in col_data id order. Each returns
   0 / null for an index out of range, except where its comment says -1. */
STROV_API int64_t strov_column_id(const strov_file *file, int64_t column);
/* The name's bytes; *length (may be null) gets its length in bytes. */
STROV_API const char *strov_column_name(const strov_file *file, int64_t column, size_t *length);
/* STROV_KIND_*, 0 out of range; STROV_KIND_FLOAT32 also for a version-2
   double, boolean or Str4 column whose data holds 4 bytes a row, the floats
   updateFloatColumn stores. */
STROV_API int strov_column_kind(const strov_file *file, int64_t column);
STROV_API int64_t strov_column_type_code(const strov_file *file,
                                         int64_t column); /* the file's own code; -1 out of range */
/* The version's name of that code ("boolean", "packed-boolean", "int32",
   "double", "float", "string", "str4"); null when the code is unknown. */
STROV_API const char *strov_column_type_name(const strov_file *file, int64_t column);
/* The bytes the data value holds as stored; -1 out of range. */
STROV_API int64_t strov_column_data_size(const strov_file *file, int64_t column);
/* 1 and *format set when the column stores a format, 0 when it is NULL. */
STROV_API int strov_column_format(const strov_file *file, int64_t column, int64_t *format);
/* 1 when string_values is not NULL (a table, possibly of no strings). */
STROV_API int strov_column_has_string_table(const strov_file *file, int64_t column);
/* The string table: its number of strings, and string k (bytes and length;
   the bytes are followed by a NUL; they belong to the file until
   strov_close). The table is read from the file at the first call that
   needs it (these, strov_column_strings, strov_column_string_offsets,
   strov_read_column, strov_read_column_rows) and kept until strov_close.
   When reading it fails, these return 0 and null, as for an index out of
   range, and strov_last_error tells why; the next call tries again. */
STROV_API int64_t strov_column_string_count(const strov_file *file, int64_t column);
STROV_API const char *strov_column_string(const strov_file *file, int64_t column, int64_t k, size_t *length);
/* The whole string table at once: *bytes gets the strings in table order,
   each followed by a NUL, and *size the block's size in bytes (the NULs
   included; 0 for a table of no strings). No string holds a NUL (the file
   stores the table as texts split at their NULs), so string k is what lies
   between the k-th and the (k + 1)-th NUL. Bytes a stored table holds after
   its last NUL belong to no string and are not in the block. Returns 1 when
   the column has a string table; 0, a null *bytes and a *size of 0 when it
   has none or the index is out of range, and also when reading the table
   fails (then strov_last_error tells why; strov_column_has_string_table
   tells it from a column without one). The block belongs to the file and
   stays valid until strov_close; either pointer may be null. */
STROV_API int strov_column_strings(const strov_file *file, int64_t column, const char **bytes, size_t *size);
/* Where each string of the table starts in the block of
   strov_column_strings: *offsets gets string_count + 1 offsets, string k
   being the offsets[k + 1] - offsets[k] - 1 bytes at bytes + offsets[k]
   (without its NUL), offsets[0] 0 and the last one the block's size, as
   strov_labels gives the labels. Worked out at the first call (8 bytes a
   string, which is why strov_column_strings does not give them), then kept:
   the offsets belong to the file and stay valid until strov_close. Returns
   STROV_OK, with a null *offsets when the column has no string table;
   STROV_ERROR_RANGE for an index out of range, STROV_ERROR_MISUSE for a
   null file or offsets, or the code of reading the table (a null *offsets;
   strov_last_error tells why). */
STROV_API int strov_column_string_offsets(strov_file *file, int64_t column, const int64_t **offsets);

/* The bytes strov_read_column writes for this column: N for bool and str4,
   4N for int32, float32 and string, 8N for double. 0 out of range. */
STROV_API size_t strov_column_decoded_size(const strov_file *file, int64_t column);
/* The bytes of one decoded row: 1 for bool and str4, 4 for int32, float32
   and string, 8 for double; 0 out of range or for a kind of no known type. */
STROV_API size_t strov_column_element_size(const strov_file *file, int64_t column);
/* Decodes a column into buffer (buffer_size bytes, at least the decoded
   size): booleans as one byte 0/1 per row (from bit-packed, from version 1's
   byte per row, from version 1's packed words); int32, float32 and double as
   stored, in the host's byte order; string codes as int32; Str4 codes as one
   byte per row. A string code outside the table that is not the missing code
   (0x80000000), a Str4 code outside a table the column has, or a blob of
   the wrong length is STROV_ERROR_CORRUPT; a kind of no known type too.
   Returns STROV_OK or the code; strov_last_error tells why. The blob is read
   again from the file at each call. */
STROV_API int strov_read_column(strov_file *file, int64_t column, void *buffer, size_t buffer_size);
/* Rows first to first + count - 1 of a column into buffer, decoded exactly
   as strov_read_column decodes them (strov_read_column is the range of all
   rows): count * strov_column_element_size bytes, the rows in order from
   the buffer's start. Only the bytes of those rows are read from the blob
   (SQLite still follows the blob's chain of overflow pages up to them,
   visiting each page before the range), and only their codes are checked,
   against the column's string table (read at the first range of a string
   or Str4 column that holds a row): a code outside the table within the
   range is STROV_ERROR_CORRUPT (the message names its row, counted from 1
   over the whole column), one outside the range is not looked at; the
   blob's length is checked against the whole column. A range not within
   the rows (first < 0, count < 0, first + count > strov_row_count) or a
   buffer_size below count * the element size is STROV_ERROR_RANGE; count 0
   is STROV_OK and writes nothing (buffer may then be null). The buffer
   belongs to the caller. */
STROV_API int strov_read_column_rows(strov_file *file, int64_t column, int64_t first, int64_t count, void *buffer,
                                     size_t buffer_size);

/* Row labels: 1 when the file has labels (then strov_row_count of them). */
STROV_API int strov_has_labels(const strov_file *file);
/* Reads the labels (on first use); STROV_OK or an error code
   (STROV_ERROR_CORRUPT when row_data does not hold one label per row with
   ids 1 to N). STROV_OK without labels when the file has none. */
STROV_API int strov_load_labels(strov_file *file);
/* Label of row i after strov_load_labels; null for a NULL label. The bytes
   are followed by a NUL. */
STROV_API const char *strov_label(const strov_file *file, int64_t row, size_t *length);
/* Every label at once, loading them first when needed (same results as
   strov_load_labels). With N = strov_row_count:
     *bytes:   the labels' bytes in row order, each followed by a NUL;
     *offsets: N + 1 offsets into bytes; label i is the offsets[i + 1] -
               offsets[i] - 1 bytes at bytes + offsets[i], so a label that
               holds a NUL byte is exact; offsets[N] is the block's size;
     *nulls:   N bytes, 1 where the label is NULL (empty in bytes).
   Any of the three may be null. All three point into the file and stay
   valid until strov_close; the caller frees nothing. On a file without
   labels: STROV_OK and three null pointers. On failure: the code, null
   pointers, and strov_last_error tells why. */
STROV_API int strov_labels(strov_file *file, const char **bytes, const int64_t **offsets, const unsigned char **nulls);
/* The labels of rows first to first + count - 1 in the form of strov_labels
   (count + 1 offsets from 0, count NULL flags), read by id (ids first + 1
   to first + count) without reading the other labels. A row of the range
   without its label (an id missing from row_data, or one of another value
   in its place) is STROV_ERROR_CORRUPT, as is a row_data strov_load_labels
   refuses; a range not within the rows is STROV_ERROR_RANGE. The three
   pointers belong to the file and stay valid until the next
   strov_label_rows on this file or strov_close, whichever comes first
   (strov_labels and strov_label are not affected); any may be null. On a
   file without labels: STROV_OK and null pointers. On failure: the code,
   null pointers, and strov_last_error tells why. */
STROV_API int strov_label_rows(strov_file *file, int64_t first, int64_t count, const char **bytes,
                               const int64_t **offsets, const unsigned char **nulls);
/* The label header entry's value; null when there is none. */
STROV_API const char *strov_label_header(const strov_file *file);

/* meta_data rows in file order, in the columns of that version's table:
   version 3 (table_name, name, value, aux), version 2 (type, name, value),
   version 1 (name, value, TEXT). */
STROV_API int64_t strov_meta_count(const strov_file *file);
STROV_API int strov_meta_field_count(const strov_file *file); /* 4, 3 or 3 */
STROV_API const char *strov_meta_field_name(const strov_file *file, int field);
/* One field of entry i: its SQLite storage class (SQLITE_INTEGER ... SQLITE_NULL
   numbering: 1 integer, 2 float, 3 text, 4 blob, 5 null), its bytes and
   length (integers and floats as their decimal text; bytes null for NULL).
   Returns 0 for an index out of range. */
STROV_API int strov_meta_field(const strov_file *file, int64_t entry, int field, const char **bytes, size_t *length);

/* Extra fields: v3 aux fields of col_data and row_data, v1/v2 column
   properties (col_data columns after data). */
STROV_API int64_t strov_extra_field_count(const strov_file *file, int table); /* table: 0 col_data, 1 row_data */
STROV_API const char *strov_extra_field_name(const strov_file *file, int table, int64_t field);
/* Value of field for column (table 0) or row (table 1) i, in id order, like
   strov_meta_field; read on first use and kept until strov_close. 0 when
   out of range or unreadable (strov_last_error tells). */
STROV_API int strov_extra_field_value(strov_file *file, int table, int64_t field, int64_t i, const char **bytes,
                                      size_t *length);

/* The stored digests as 32 hexadecimal digits; null when not stored or not
   of that form (always null for version 1). */
STROV_API const char *strov_column_name_digest(const strov_file *file);
STROV_API const char *strov_row_label_digest(const strov_file *file);

/* Full verification: the schema (every table, index, view and trigger the
   format lacks is a problem), the entries, every column against the row
   count and its string table, the labels (versions 2 and 3 may have none),
   the digests and SQLite's quick_check.

   Digests: a file written in R runs stores chained digests, one link a run,
   and which names each run added is stored nowhere. R is told by a chain
   that holds all its names in the first run and padding-only links after
   (up to 10^5 runs): the labels, written once, usually tell it. The other
   chain must split into exactly R runs. Every split is tried when that
   takes at most about 2*10^7 MD5 blocks (m names in R runs have
   C(m+R-1,R-1) splits; for names of 8 bytes: 14 in 12 runs, 3 in 100, 1 in
   1000, 90 in 5, 720 in 3), so a match is ok and no match a problem.
   Beyond that only steady splits are tried (the first run any number of
   names, every later run the same number): a match is ok, else the digests
   are not checked. When no chain tells R (a changed label), counts 2 to
   1000 are tried the same way within half the blocks; none found is not
   checked.

   Returns STROV_OK when the file holds no problem and every check was made;
   STROV_NOT_CHECKED when it holds no problem but the digests could not be
   checked (the names may not be those written); else STROV_ERROR_CORRUPT
   (or STROV_ERROR_NOMEM). Findings are kept in the file until the next
   strov_verify or strov_close, one line each: oks first (the runs found),
   then what was not checked, then the problems. */
typedef struct strov_finding {
    int severity; /* 0 ok, 1 not checked, 2 problem */
    const char *text;
} strov_finding;
STROV_API int strov_verify(strov_file *file);
STROV_API int64_t strov_finding_count(const strov_file *file);
STROV_API const strov_finding *strov_finding_at(const strov_file *file, int64_t i);

#ifdef __cplusplus
}
#endif

#endif
