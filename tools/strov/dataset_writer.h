#ifndef STROV_TOOL_DATASET_WRITER_H
#define STROV_TOOL_DATASET_WRITER_H

/* The import's calls into the library of one format version: one function
   per step of a run, whatever the version. */

#include <cstdint>
#include <memory>
#include <string>

#include "hostkit/writer.h"
#include "tools/strov/column_kinds.h"
#include "tools/strov/library_loader.h"

namespace strovtool {

struct Writer {
    int version = 3;
    std::unique_ptr<hostkit::Writer> library;
    void *dataset = nullptr;
};

/* Resolves the exports of writer.version's library. */
bool resolveWriter(const LoadedLibrary &library, Writer &writer, std::string &error);

/* The library's messages go to standard error. */
bool startWriter(Writer &writer, const std::string &path, const std::string &name, int32_t rows);
bool addColumn(Writer &writer, const char *name, const ColumnValues &values);
bool addLabels(Writer &writer, const char *header, const char *const *labels);
void endWriter(Writer &writer, bool vacuum);

/* Gives up the run: version 3 discards it; the older libraries can only
   commit, and the caller then deletes the file. */
void abandonWriter(Writer &writer);

} // namespace strovtool

#endif
