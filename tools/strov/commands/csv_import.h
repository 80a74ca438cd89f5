#ifndef STROV_TOOL_CSV_IMPORT_H
#define STROV_TOOL_CSV_IMPORT_H

/* What import and append share: the CSV read with progress, the message of
   a cell a --type refuses, the column summary and the tool's entry. */

#include <cstddef>
#include <string>
#include <vector>

#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/csv_reader.h"
#include "tools/strov/csv/import_options.h"
#include "tools/strov/dataset/tool_entry.h"

namespace strovtool {

/* Reads options.input, showing progress on a terminal. */
bool readTable(const ImportOptions &options, const ImportRules &rules, CsvTable &table, std::string &error);

/* "FILE:LINE: column "NAME": "CELL" why (--type NAME=KIND)". */
std::string refusedCell(const ImportOptions &options, const ImportRules &rules, const CsvTable &table,
                        const CsvColumn &column, const ColumnValues &values);

struct ColumnSummary {
    const std::string *name;
    Kind kind;
    size_t missing;
};

/* One line a column on standard error, after the delimiter when it was
   detected and not a comma, and the labels column. */
void printSummary(const CsvTable &table, const ColumnPlan &plan, const std::vector<ColumnSummary> &columns);

/* One line on standard error for each column whose cells will not come
   back byte for byte, the tool's entry having no room for how the CSV
   wrote them. */
void printShortened(const std::vector<std::string> &names);

} // namespace strovtool

#endif
