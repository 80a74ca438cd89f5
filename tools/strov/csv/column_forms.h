#ifndef STROV_TOOL_COLUMN_FORMS_H
#define STROV_TOOL_COLUMN_FORMS_H

/* The forms an import records: how a CSV column wrote what its stored
   values hold. */

#include <cstddef>

#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/csv_reader.h"

namespace strovtool {

/* Fills values.forms for the column's cells as prepareColumn stored them:
   the spellings of true and false, the decimals of doubles and the text of
   missing cells that most cells have, and every cell they do not give. */
void findForms(const CsvColumn &column, size_t rows, ColumnValues &values);

} // namespace strovtool

#endif
