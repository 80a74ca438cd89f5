#ifndef STROV_TOOL_IMPORT_OPTIONS_H
#define STROV_TOOL_IMPORT_OPTIONS_H

/* The options of import and append, turned into what the reading and the
   inference take, and matched against the columns of the table read. */

#include <cstddef>
#include <string>
#include <vector>

#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/csv_reader.h"

namespace strovtool {

/* What import and append are asked on the command line. */
struct ImportOptions {
    int format = 3;
    std::string name;         // empty: the input's base name
    bool labelsGiven = false; // --labels COLUMN, whose name may be empty
    std::string labelColumn;
    bool vacuum = false;
    std::string library;               // --library FILE
    std::string delimiter;             // --delimiter: one character, "tab" or "\t"; empty: detected
    std::string na;                    // --na LIST: comma-separated missing-value markers
    std::string keepDefaultNa = "yes"; // --keep-default-na=no: pandas' default markers are texts
    std::vector<std::string> types;    // --type NAME=KIND, any number
    bool quiet = false;                // no column summary
    bool keepEmpty = false;            // an empty cell of a text column is "", not missing
    std::string input;
    std::string output; // import: the dataset written; append: the dataset appended to
};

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
