#ifndef STROV_COMMON_LABEL_ROWS_H
#define STROV_COMMON_LABEL_ROWS_H

/* Row labels inserted as new rows of row_data, several per statement. */

#include <sqlite3.h>
#include <stdint.h>

#include "common/md5.h"

/* Rows per multi-row insert: enough to spread SQLite's per-statement cost
   thin, few enough to keep the statement and its bindings small. */
enum { labelBatchRows = 100 };

enum LabelRowsResult { labelRowsStored, labelRowsFailed, labelRowsStopped };

/* Inserts labels[0..count) with "INSERT INTO row_data (label) VALUES ...",
   each row getting the next id, feeding each label's bytes to digest and
   raising *width to the longest, with report given SQLite's message on a
   failure. With progress null the rows go labelBatchRows per statement; a
   batch that fails is replayed row by row, so the failing row, its message
   and the rows stored before it are those of a row-by-row insert. With
   progress given every row is its own statement and progress(i) is called
   once label i is stored; a 0 stops at once. */
LabelRowsResult insertLabelRows(sqlite3 *db, const char *const *labels, int32_t count, MD5Context *digest,
                                int64_t *width, int32_t (*progress)(int32_t), void (*report)(const char *));

#endif
