#ifndef STROV_TOOL_CSV_IMPORT_H
#define STROV_TOOL_CSV_IMPORT_H

/* What import and append share: the CSV read with progress, the message of
   a cell a --type refuses, the column summary and the tool's entry. */

#include <cstddef>
#include <cstdint>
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

/* What the summary tells of a column: one a column, so it keeps only that;
   the names are kept apart, in one block. */
struct ColumnSummary {
    Kind kind;
    uint32_t missing; // at most the rows
};

/* Names back to back, each followed by a NUL (a CSV cell holds none): a
   wide table's cost no more than their bytes. */
struct NameList {
    std::string bytes;
    void add(const std::string &name)
    {
        bytes += name;
        bytes += '\0';
    }
};

/* One line a column on standard error, after the delimiter when it was
   detected and not a comma, and the labels column (labels null: the row
   numbers). */
void printSummary(char delimiter, bool delimiterDetected, const std::string *labels, const NameList &names,
                  const std::vector<ColumnSummary> &columns);

/* One line on standard error for each column whose cells will not come
   back byte for byte, the tool's entry having no room for how the CSV
   wrote them. */
void printShortened(const std::vector<std::string> &names);

} // namespace strovtool

#endif
