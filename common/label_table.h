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

/* The labels a statement inserts, and where a progress callback has got to.
   SQLite steps to a row's successor after that row is stored, so that
   progress(i) is called once label i is stored; a 0 ends the rows there. */
struct LabelSource {
    const char *const *labels;
    int32_t count;
    int32_t (*progress)(int32_t);
    int32_t passed;     /* labels 0 to passed - 1 were stored */
    int32_t progressed; /* progress was called for labels 0 to progressed - 1 */
    bool stopped;       /* progress returned 0 for label progressed - 1 */
};

extern const char *const labelSourceType;

/* Registers the function strov_label_rows on the connection; an SQLite
   result code. */
int registerLabelTable(sqlite3 *db);

#endif
