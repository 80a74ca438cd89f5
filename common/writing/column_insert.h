#ifndef STROV_COMMON_COLUMN_INSERT_H
#define STROV_COMMON_COLUMN_INSERT_H

/* The one way every version writes a column: one row of col_data through a
   statement the handle prepared once, and the property values that go into
   that row afterwards. Each version keeps its statement texts and its checks
   of the host's arguments; these routines bind, step and report. */

#include <sqlite3.h>
#include <stdint.h>

#include "common/writing/sqlite_support.h"

/* How a column's string list is bound, if its statement has one. */
enum StringListKind {
    noStringList,   /* the statement has no string_values parameter */
    nullStringList, /* SQL NULL; the strings are not read */
    blobStringList, /* the packed list as a BLOB */
    textStringList, /* the packed list as a TEXT of its full length, NULs included */
};

/* One column as the insert statement takes it. Parameters are bound in this
   order, numbered from 1: name, type, format (when withFormat), the string
   list (unless noStringList), data. */
struct ColumnInsert {
    const char *name;
    int32_t type;
    bool withFormat;
    int32_t format;
    StringListKind list;
    const char *const *strings;
    int32_t stringCount;
    const void *data;
    int64_t length;  /* bytes of data */
    int elementSize; /* 4 or 8 for numbers the file's byte order applies to, 0 for bytes stored as given */
};

/* A column with a format and without a string list. */
inline ColumnInsert plainColumn(const char *name, int32_t type, int32_t format, const void *data, int64_t length,
                                int elementSize)
{
    return ColumnInsert{name, type, true, format, noStringList, nullptr, 0, data, length, elementSize};
}

/* Whether the arrays the column reads are there: data wherever its length
   says there are bytes, and every string of a list that is read. */
int columnArraysPresent(const ColumnInsert &column);

/* Binds the column to insert, steps it once and resets it, clearing its
   bindings, on every path. A failure is reported once (SQLite's message, or
   its text for an allocation of ours) before the reset and gives 0. Data past
   32 MiB go in through a zero-filled row and incremental blob I/O wherever
   that gives the row, result and message the direct insert gives; the
   zero-filled pages are held back until their data are written
   (common/writing/held_pages.h), and every page of the column reaches the file, or
   fails to, within the call. */
int insertColumn(sqlite3_stmt *insert, const ColumnInsert &column, int32_t nativeByteOrder, Reporter report);

/* The property columns a handle remembers, and the statement that sets one of
   them in the row just inserted: a sqlite3_mprintf format with one '%q' for
   the property's name and one parameter for its value. */
struct ColumnProperties {
    int32_t count;
    char *const *names;
    const char *updateFormat;
    bool skipNullValues; /* a null value leaves its property untouched instead of binding NULL */
};

/* Sets the column's property values (values may be null: nothing is set).
   Reports and returns 0 at the first failure; the values set before it stay. */
int applyColumnProperties(sqlite3 *db, const ColumnProperties &properties, const char *const *values, Reporter report);

/* Copies of count names (count 0 allocates nothing and gives null), or null
   with *copied 0 when memory runs out. */
char **copyNames(const char *const *names, int32_t count, int *copied);
void releaseNames(char **names, int32_t count);

#endif
