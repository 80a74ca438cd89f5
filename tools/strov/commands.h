#ifndef STROV_TOOL_COMMANDS_H
#define STROV_TOOL_COMMANDS_H

/* The tool's commands. Each returns the process's exit status and writes its
   own messages. */

#include <string>

namespace strovtool {

struct ImportOptions {
    int format = 3;
    std::string name;         // empty: the input's base name
    std::string labelColumn;  // empty: the row numbers
    bool vacuum = false;
    std::string library;      // --library FILE
    std::string input;
    std::string output;
};

int runImport(const ImportOptions &options);
int runInspect(const std::string &file, bool json);
int runVerify(const std::string &file);
/* Rolls an unfinished run back (its hot journal), then verifies. */
int runRecover(const std::string &file);
int runExport(const std::string &file, const std::string &output);

}  // namespace strovtool

#endif
