#ifndef STROV_BENCH_LIBRARIES_H
#define STROV_BENCH_LIBRARIES_H

/* The three libraries export the same names with different signatures, so
   the benchmark loads each with dlopen and calls it through the host kit's
   writer. */

#include <memory>
#include <string>

#include "hostkit/writer.h"

/* Loads the library at path and makes the writer of the version (3, 2 or
   1); returns an empty text, or why the library cannot be used (missing
   file, missing export); the scenarios of that version are then skipped. */
std::string loadVersion(int version, const std::string &path, std::unique_ptr<hostkit::Writer> &out);

#endif
