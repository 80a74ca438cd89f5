#ifndef STROV_TOOL_COMMANDS_H
#define STROV_TOOL_COMMANDS_H

/* The tool's commands. Each returns the process's exit status and writes its
   own messages. */

#include <cstdint>
#include <string>
#include <vector>

#include "tools/strov/csv/import_options.h"

namespace strovtool {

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
