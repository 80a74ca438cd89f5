#ifndef STROV_TOOL_TOOL_ENTRY_H
#define STROV_TOOL_TOOL_ENTRY_H

/* The tool's own metadata entry, "strov_tool": what an import or append
   knew of the CSV that the stored values do not say, so that export gives
   the CSV back. Its value is JSON:
     {"labels": "row numbers", "delimiter": ";", "bom": true,
      "columns": [{"column": 3, "name": "price", "decimals": 2,
                   "true": "TRUE", "false": "FALSE", "missing": "NA",
                   "rows": [7, 12], "texts": ["1e3", "N/A"]}]}
   every member but "columns" optional ("labels" only when the import made
   the labels; a column only when its forms are not the plain ones; rows
   from 1). Columns are named by position (from 1, in col_data order) and
   name; a record whose position holds another name is not used. */

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "strovread/strovread.h"
#include "tools/strov/csv/cell_forms.h"

namespace strovtool {

extern const char kToolEntryName[]; // "strov_tool"

struct ColumnRecord {
    int64_t position = 0; // from 0
    std::string name;
    CellForms forms;
};

struct ToolEntry {
    bool labelsGenerated = false; // the labels are the row numbers the import made
    char delimiter = '\0';        // '\0': none recorded
    bool byteOrderMark = false;
    std::vector<ColumnRecord> columns;
};

/* The most bytes an entry's value takes, whatever the CSV. */
constexpr size_t kToolEntryLimit = 64 * 1024;

/* The entry's value, at most kToolEntryLimit bytes: the records without
   lists of cells in column order as long as they fit, then those with
   lists, the shortest lists first, as long as they fit. A column whose
   record is left out is exported in its plain form; each is named in
   shortened (may be null). Throws std::bad_alloc. */
std::string toolEntryText(const ToolEntry &entry, std::vector<std::string> *shortened = nullptr);

/* One entry's value as its JSON says it, checked against a file of that
   many columns and rows (records that do not fit are left out). False when
   the value is not the tool's JSON. Throws std::bad_alloc. */
bool parseToolEntry(std::string_view text, int64_t columns, int64_t rows, ToolEntry &entry);

/* What the file's entries of that name say, in file order (a later record
   of a column wins). Entries that are not the tool's JSON, and records that
   do not fit the file (a position past its columns, rows out of order or
   past its rows), are left out: the values are printed plainly there. */
ToolEntry readToolEntries(const strov_file *file);

} // namespace strovtool

#endif
