#ifndef STROV_TESTS_PROCESS_HOST_H
#define STROV_TESTS_PROCESS_HOST_H

/* The dataset host: a program that loads the libraries with dlopen, as a host
   application would, and writes one complete set of datasets with each. The
   same source is built for every architecture, so the files of two builds can
   be compared. */

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

/* An export of one loaded library, typed from its public header. */
template <class F> F symbol(void *library, const char *name)
{
    void *address = dlsym(library, name);
    if (address == nullptr) fail(std::string("no export ") + name);
    return reinterpret_cast<F>(address);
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

#define STROV_IMPORT(library, name) auto name = strovhost::symbol<decltype(&::name)>(library, #name)

#endif
