#ifndef STROV_TESTS_OPENING_CALLS_H
#define STROV_TESTS_OPENING_CALLS_H

/* The writer calls the opening tests make, over the three libraries loaded
   with dlopen: each version's typed exports live in a file of their own,
   since the libraries share their names. What a call tells (its error
   callback's messages and, in versions 2 and 1, what it prints) is gathered
   for told(). The files written hold readertest::rows rows. */

#include <cstdint>
#include <functional>
#include <string>

namespace openingtest {

/* The ways of getting a handle: startDataset, reopenDataset, and version 3's
   openStrov with remove first 0 (bare) and 1 (bareNew). */
enum class Open { start, reopen, bare, bareNew };
const char *openName(Open how);

struct Writer {
    int version;
    /* Null when refused; also when the version has no such call (has()). */
    void *(*open)(Open how, const char *path);
    bool (*has)(Open how);
    /* An int32 column of the file's rows. */
    int32_t (*addColumn)(void *handle, const char *name);
    /* A dataset metadata entry (version 1: none, gives 1). */
    int32_t (*addEntry)(void *handle, const char *name);
    /* Ends the handle opened that way: version 2 stores its digests as a new
       file's or a reopened one's. */
    void (*end)(void *handle, Open how);
};
const Writer &writer(int version);

/* Whether the library of that version was built for this processor. */
bool haveWriter(int version);

/* The callback the calls pass: keeps each message, one a line. */
void keepMessage(const char *message);

/* Runs body; gives what the error callback received and what was written to
   standard output meanwhile. */
std::string told(const std::function<void()> &body);

} // namespace openingtest

#endif
