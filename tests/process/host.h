#ifndef STROV_TESTS_PROCESS_HOST_H
#define STROV_TESTS_PROCESS_HOST_H

/* The dataset host: a program that loads the libraries at run time, as a host
   application would, and writes one complete set of datasets with each. The
   same source is built for every architecture and for Windows, so the files of
   two builds can be compared. */

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace strovhost {

/* Stops the host with a line on standard error: the driver shows it. */
[[noreturn]] inline void fail(const std::string &what)
{
    std::fprintf(stderr, "host: %s\n", what.c_str());
    std::fflush(stdout);
    std::exit(1);
}

inline void need(bool ok, const std::string &what)
{
    if (!ok) fail(what);
}

/* Every export of one loaded library, typed from its public header by the
   host kit (resolve is hostkit::resolveStrovN). */
template <class Table>
Table loadExports(void *library, void (*resolve)(void *, Table &, std::vector<std::string> &))
{
    Table table;
    std::vector<std::string> missing;
    resolve(library, table, missing);
    if (!missing.empty()) fail("no export " + missing.front());
    return table;
}

/* Where the current version's ErrorCallback writes what it receives, one
   message a line. */
void openMessageLog(const std::string &path);
void logMessage(const char *message);

/* Progress callbacks: count their calls, and never stop. */
extern int progressCalls;
int32_t progressCounter(int32_t index);

/* One complete set of datasets per version, in dir. */
void writeVersion3(void *library, const std::string &dir);
void writeVersion2(void *library, const std::string &dir);
void writeVersion1(void *library, const std::string &dir);

} // namespace strovhost

#endif
