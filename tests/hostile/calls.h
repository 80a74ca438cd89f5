#ifndef STROV_TESTS_HOSTILE_CALLS_H
#define STROV_TESTS_HOSTILE_CALLS_H

/* The calls the hostile-file tests make of a writer library loaded as a
   host loads it: the host kit's writer for what every version has, and each
   version's own calls and names beside it, from a file of its own (the
   libraries share their export names). */

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostkit/writer.h"

namespace hostiletest {

struct VersionCalls {
    int version;
    const hostkit::Writer *writer;
    /* The row count the handle took, and its connection. */
    int32_t (*rowCount)(void *dataset);
    sqlite3 *(*connection)(void *dataset);
    /* A dataset entry "big" of bytes bytes, the call's number i among such
       entries. */
    int32_t (*addBigEntry)(void *dataset, int i, size_t bytes);
    /* Version 2: updateFloatColumn; null elsewhere. */
    int32_t (*updateFloatColumn)(void *dataset, int32_t column, const float *values);
    /* Version 3: a Str4 column of format 3, which has no string table; null
       elsewhere. */
    int32_t (*addStr4WithoutTable)(void *dataset, const char *name, const unsigned char *codes);
    /* The digest entries: a WHERE condition that finds them, the column
       that tells them apart, and its value for the columns' and the labels'
       digest. */
    const char *digestCondition;
    const char *digestKeyColumn;
    const char *columnDigestKey;
    const char *rowDigestKey;
    /* A file that cannot be opened is printed to standard output ("Error
       opening <path>: <message>") instead of told to the callback. */
    bool printsOpenFailures;
};

const VersionCalls &callsV3();
const VersionCalls &callsV2();
const VersionCalls &calls(int version);

/* The library at path, loaded once and kept; fails the test and throws when
   it cannot be loaded. */
void *loadedLibrary(const char *path);

/* The host kit's writer over the library of that version at path. */
const hostkit::Writer *loadedWriter(int version, const char *path);

} // namespace hostiletest

#endif
