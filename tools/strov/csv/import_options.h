#ifndef STROV_TOOL_IMPORT_OPTIONS_H
#define STROV_TOOL_IMPORT_OPTIONS_H

/* The import's options turned into what the reading and the inference take,
   and matched against the columns of the table read. */

#include <cstddef>
#include <string>
#include <vector>

#include "tools/strov/commands/commands.h"
#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/csv_reader.h"

namespace strovtool {

struct TypeRule {
    std::string name;
    Kind kind;
    std::string text; // NAME=KIND as given
};

struct ImportRules {
    CsvOptions csv;
    std::vector<std::string> naMarkers;
    bool defaultMarkers = true; // pandas' default markers are missing
    std::vector<TypeRule> types;
};

/* False with error when an option's text cannot be read: a bad argument. */
bool readImportRules(const ImportOptions &options, ImportRules &rules, std::string &error);

/* Where the labels come from and how each data column is read. */
struct ColumnPlan {
    size_t labelIndex = 0; // table.columns.size(): the row numbers
    std::vector<size_t> dataIndexes;
    std::vector<ColumnRequest> requests; // one per data column
};

/* False with error when --labels or a --type names no column of the table,
   or a column that cannot take it. rules must outlive plan. */
bool planColumns(const ImportOptions &options, const ImportRules &rules, const CsvTable &table, ColumnPlan &plan,
                 std::string &error);

} // namespace strovtool

#endif
