#ifndef STROV_TOOL_COMMANDS_H
#define STROV_TOOL_COMMANDS_H

/* The tool's commands. Each returns the process's exit status and writes its
   own messages. */

#include <cstdint>
#include <string>
#include <vector>

namespace strovtool {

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

int runImport(const ImportOptions &options);
/* Adds the CSV's columns to the dataset options.output in one reopened run. */
int runAppend(const ImportOptions &options);

struct ExportOptions {
    std::string file;
    std::string output;        // "-": standard output
    bool columnsGiven = false; // --columns A,B: those, in that order
    std::vector<std::string> columns;
    bool noLabels = false;
    std::string delimiter; // one character or "tab"; empty: the import's, else a comma
    bool naGiven = false;  // --na TEXT for missing cells, else the CSV's texts or ""
    std::string na;
    std::string rows; // FIRST:LAST, counted from 1; empty: every row
};

struct HeadOptions {
    std::string file;
    int64_t rows = 10;
    bool columnsGiven = false;
    std::vector<std::string> columns;
};

int runInspect(const std::string &file, bool json);
int runVerify(const std::string &file);
/* Rolls an unfinished run back (its hot journal), then verifies. */
int runRecover(const std::string &file);
int runExport(const ExportOptions &options);
/* The first rows as an aligned table. */
int runHead(const HeadOptions &options);

} // namespace strovtool

#endif
