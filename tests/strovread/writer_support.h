#ifndef STROV_TESTS_STROVREAD_WRITER_SUPPORT_H
#define STROV_TESTS_STROVREAD_WRITER_SUPPORT_H

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace readertest {

/* The writer library at path, loaded; throws when it cannot be loaded. */
void *loadLibrary(const char *path);

/* Every export of the writer library at path, typed by the host kit
   (resolve is hostkit::resolveStrovN); throws naming the first missing one. */
template <class Table>
Table loadExports(const char *path, void (*resolve)(void *, Table &, std::vector<std::string> &))
{
    Table table;
    std::vector<std::string> missing;
    resolve(loadLibrary(path), table, missing);
    if (!missing.empty()) throw std::runtime_error("no export " + missing.front());
    return table;
}

/* Pointers into texts, valid while texts lives. */
std::vector<const char *> pointers(const std::vector<std::string> &texts);

/* Booleans packed one bit per row, Str4 codes two bits per row. */
std::vector<unsigned char> packBits(const std::vector<unsigned char> &flags);
std::vector<unsigned char> packStr4(const std::vector<unsigned char> &codes);

/* The error callback given to the writers: keeps what they report. */
void failOnMessage(const char *message);
extern std::vector<std::string> writerMessages;
/* Throws (from the test's own code) when a writer call failed. */
void need(bool ok, const std::string &what);

} // namespace readertest

#endif
