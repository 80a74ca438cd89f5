#ifndef STROVREAD_FORMAT_H
#define STROVREAD_FORMAT_H

/* The codes and entry names of the three dataset formats, named once so that
   no reader spells a number or an entry name out again. The column kinds
   (v1::, v23::, str4FormatWithoutTable) come from common/rules/format_kinds.h,
   the writers' definition too. */

#include "common/rules/format_kinds.h"
#include "strovread/strovread.h"

namespace strovread {

/* The version-2 meta_data type of dataset entries. */
const long long metaTypeDataset = 1;

/* meta_data table_name of version-3 dataset entries. */
const char *const datasetTable = "STROV";

/* Digest entries: version 3 keys them by table, version 2 by name. */
const char *const v3DigestName = "field_MD5";
const char *const v2ColumnDigestName = "ColNameMD5";
const char *const v2LabelDigestName = "RowLabelMD5";

const char *const v3LabelHeaderName = "row_label_header";
const char *const v12LabelHeaderName = "Row Label Header";
const char *const v3LabelWidthName = "row_label_max_char_width";

/* The missing string code, as the public header names it. */
const int missingInt32 = STROV_MISSING_INT32;

} // namespace strovread

#endif
