#ifndef STROV_TOOL_OUTPUT_STREAM_H
#define STROV_TOOL_OUTPUT_STREAM_H

/* A text output written front to back: standard output, an existing FIFO or
   device written into as it is, or a regular file written as a pending file
   and renamed over the target only when finished. */

#include <cstddef>
#include <string>

#include "tools/strov/output/output_target.h"
#include "tools/strov/output/pending_file.h"

namespace strovtool {

struct OutputStream {
    OutputTarget target;
    PendingFile pending; // used for a regular file only
    int fd = -1;

    OutputStream() = default;
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;
    ~OutputStream(); // closes; an unfinished pending file is removed
};

bool openOutputStream(const OutputTarget &target, OutputStream &out, std::string &error);
bool writeOutput(OutputStream &out, const char *data, size_t size, std::string &error);
/* Flushes and closes; a regular file then takes the target's name. */
bool finishOutput(OutputStream &out, std::string &error);

} // namespace strovtool

#endif
