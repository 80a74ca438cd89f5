#ifndef STROV_TESTS_STROVREAD_VERSION_FILES_H
#define STROV_TESTS_STROVREAD_VERSION_FILES_H

/* What a writer library of version 3 or 2 does in the files of writers.h
   beyond the host kit's writer, which starts, reopens, labels and ends them
   for both: the columns with their formats and property values, and what
   the complete file holds besides columns, labels and metadata. Each
   version's calls live in a file of their own (write_v3.cpp, write_v2.cpp),
   since the libraries share their export names. */

#include <cstdint>
#include <string>
#include <vector>

namespace readertest {

struct VersionFile {
    int version;
    const char *library;      /* its path */
    const char *completeName; /* the dataset name of the complete file */
    int kinds;                /* the complete file's columns, one of each kind in turn */
    /* Column k (from 0), named name, of a kind and format that k selects;
       complete: with the complete file's property values. 1 when written. */
    int32_t (*addColumn)(void *dataset, int k, const std::string &name, bool complete);
    std::vector<std::string> (*names)();
    /* The complete file's own, before its columns, after them, and after
       its metadata; each throws (need) when a call fails. */
    void (*beforeColumns)(void *dataset);
    void (*afterColumns)(void *dataset);
    void (*afterMetadata)(void *dataset);
};

const VersionFile &v3File();
const VersionFile &v2File();

} // namespace readertest

#endif
