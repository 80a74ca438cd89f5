#ifndef STROV_TESTS_PROGRAM_H
#define STROV_TESTS_PROGRAM_H

/* Running another program, as a second process touching a dataset file. */

#include <functional>
#include <string>
#include <vector>

namespace strovtest {

struct ProgramResult {
    int status = -1; // the wait status; -1 when the program could not be run
    std::string out;
    std::string err;
    bool exitedWith(int code) const;
};

/* Runs args[0] (looked up in PATH) with the rest as its arguments and waits
   for it. */
ProgramResult runProgram(const std::vector<std::string> &args);

/* Runs body in a forked child, which then exits; out is the text body
   returned, status the child's wait status. */
ProgramResult runInChild(const std::function<std::string()> &body);

} // namespace strovtest

#endif
