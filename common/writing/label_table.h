#ifndef STROV_COMMON_LABEL_TABLE_H
#define STROV_COMMON_LABEL_TABLE_H

/* A host's row labels as the rows of a table-valued function, so that one
   statement inserts them all: "INSERT INTO row_data (label) SELECT label
   FROM strov_label_rows(?1);" with ?1 bound to a LabelSource through
   sqlite3_bind_pointer (type labelSourceType). SQLite reads each label from
   the host's array as the row goes in, without a copy of its own beyond the
   record it builds.

   The table exists only on the connections it is registered on and only as
   that function: nothing of it enters a file, no stored SQL may use it, and
   without a source it has no rows. */

#include <sqlite3.h>
#include <stdint.h>

#include "common/rules/md5.h"

/* The labels a statement inserts, and what of them is stored. SQLite asks
   for a row's label as it builds the row and steps to the row's successor
   once the row is stored: the label's length is taken as it is read, and its
   bytes go to the digest once its row is stored, before the next label is
   read. A row that fails leaves the digest and width of the rows before it. */
struct LabelSource {
    const char *const *labels;
    int32_t count;
    MD5Context digest;   /* the running digest, fed with labels 0 to passed - 1 */
    int64_t width;       /* the longest of labels 0 to passed - 1, or the width given */
    int32_t passed;      /* labels 0 to passed - 1 were stored */
    const char *pending; /* the label of the row being stored, and its length */
    int64_t pendingLength;
};

/* A source for labels[0..count), carrying on digest and width. */
LabelSource labelSource(const char *const *labels, int32_t count, const MD5Context &digest, int64_t width);

/* The digest and width of the labels stored, 0 to passed - 1. */
void storedLabelsDigest(const LabelSource &source, MD5Context *digest, int64_t *width);

extern const char *const labelSourceType;

/* Registers the function strov_label_rows on the connection; an SQLite
   result code. */
int registerLabelTable(sqlite3 *db);

#endif
