#ifndef STROV_TOOL_COMMANDS_H
#define STROV_TOOL_COMMANDS_H

/* The tool's commands. Each returns the process's exit status and writes its
   own messages. */

#include <string>
#include <vector>

namespace strovtool {

struct ImportOptions {
    int format = 3;
    std::string name;         // empty: the input's base name
    bool labelsGiven = false; // --labels COLUMN, whose name may be empty
    std::string labelColumn;
    bool vacuum = false;
    std::string library;            // --library FILE
    std::string delimiter;          // --delimiter: one character, "tab" or "\t"; empty: detected
    std::string na;                 // --na LIST: comma-separated missing-value markers
    std::vector<std::string> types; // --type NAME=KIND, any number
    bool quiet = false;             // no column summary
    std::string input;
    std::string output;
};

int runImport(const ImportOptions &options);
int runInspect(const std::string &file, bool json);
int runVerify(const std::string &file);
/* Rolls an unfinished run back (its hot journal), then verifies. */
int runRecover(const std::string &file);
int runExport(const std::string &file, const std::string &output);

} // namespace strovtool

#endif
