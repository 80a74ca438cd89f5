#ifndef STROV_TOOL_IMPORT_RUN_H
#define STROV_TOOL_IMPORT_RUN_H

/* The import's run through the library of one format version: one function
   per step of a run, whatever the version. */

#include <cstdint>
#include <memory>
#include <string>

#include "hostkit/writer.h"
#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/dataset/library_loader.h"

namespace strovtool {

struct ImportRun {
    int version = 3;
    std::unique_ptr<hostkit::Writer> library;
    void *dataset = nullptr;
};

/* Resolves the exports of run.version's library. */
bool resolveRun(const LoadedLibrary &library, ImportRun &run, std::string &error);

/* The library's messages go to standard error. */
bool startRun(ImportRun &run, const std::string &path, const std::string &name, int32_t rows);
/* Reopens an ended file of run.version (2 or 3) to append. */
bool reopenRun(ImportRun &run, const std::string &path);
bool addColumn(ImportRun &run, const char *name, const ColumnValues &values);
bool addLabels(ImportRun &run, const char *header, const char *const *labels);
/* The tool's own entry (tool_entry.h), a dataset entry of the version. */
bool addToolEntry(ImportRun &run, const std::string &value);
void endRun(ImportRun &run, bool vacuum);
void endReopenedRun(ImportRun &run);

/* Gives up the run: version 3 discards it; the older libraries can only
   commit, and the caller then deletes the file. */
void abandonRun(ImportRun &run);

} // namespace strovtool

#endif
