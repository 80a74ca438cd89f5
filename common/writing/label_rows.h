#ifndef STROV_COMMON_LABEL_ROWS_H
#define STROV_COMMON_LABEL_ROWS_H

/* Row labels inserted as new rows of row_data, all in one statement. */

#include <sqlite3.h>
#include <stdint.h>

#include "common/rules/md5.h"

enum LabelRowsResult { labelRowsStored, labelRowsFailed, labelRowsStopped };

/* Inserts labels[0..count) as "INSERT INTO row_data (label) VALUES ( ? );"
   would, one row each, each row getting the next id, feeding each label's
   bytes to digest and raising *width to the longest, with report given
   SQLite's message on a failure. Each label is read once, as it is stored:
   its digest and length are taken then, never from the array afterwards.

   With progress given, each label is its own statement, and progress(i) is
   called once label i is stored, digested and measured and the statement is
   reset: the host may then rewrite or release label i and call any of the
   library's functions (a savepoint, a further label call); a 0 stops at once,
   labels 0 to i stored.

   Without progress, the rows go in through one statement over the host's
   array (common/writing/label_table.h). A statement that fails leaves none of its
   rows, or those before the failing one: SQLite undoes it where a constraint
   may stop it, or the whole transaction after an I/O error. Rows kept are
   what a row-by-row insert leaves, and the failure is reported as its own.
   Where they are lost in an open transaction the rows are inserted again one
   statement each, so that the failing row, its message and the rows stored
   before it are those of a row-by-row insert; without one, a row-by-row
   insert would have lost the run the same way, and SQLite's message says
   why. Where the function cannot be used (a table of the file bears its
   name) every row is its own statement. */
LabelRowsResult insertLabelRows(sqlite3 *db, const char *const *labels, int32_t count, MD5Context *digest,
                                int64_t *width, int32_t (*progress)(int32_t), void (*report)(const char *));

#endif
