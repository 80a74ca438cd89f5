#ifndef STROV_TOOL_IMPORT_OPTIONS_H
#define STROV_TOOL_IMPORT_OPTIONS_H

/* The options of import and append, turned into what the reading and the
   inference take, and matched against the columns of the table read. */

#include <cstddef>
#include <string>
#include <utility>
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

/* Where the labels come from and how each data column is read: every
   column but the labels' is a data column, in order, and all are read alike
   but those --type names. Nothing is kept a column, so that a wide table's
   plan costs nothing. */
struct ColumnPlan {
    size_t labelIndex = 0; // table.columns.size(): the row numbers
    size_t dataColumns = 0;
    ColumnRequest request;                      // how a data column is read
    std::vector<std::pair<size_t, Kind>> kinds; // (data column, its required kind), ascending
    /* The table column of data column k. */
    size_t dataIndex(size_t k) const { return k < labelIndex ? k : k + 1; }
    /* How data column k is read. */
    ColumnRequest requestFor(size_t k) const;
};

/* False with error when --labels or a --type names no column of the table,
   or a column that cannot take it. rules must outlive plan. */
bool planColumns(const ImportOptions &options, const ImportRules &rules, const CsvTable &table, ColumnPlan &plan,
                 std::string &error);

} // namespace strovtool

#endif
