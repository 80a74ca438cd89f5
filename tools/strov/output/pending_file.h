#ifndef STROV_TOOL_PENDING_FILE_H
#define STROV_TOOL_PENDING_FILE_H

/* A file written under a temporary name and given its final name only when
   it is complete, so that a failure never leaves a file that looks whole.

   The temporary name is a directory ".strov-XXXXXX" made by mkdtemp beside
   the final file, holding the file "partial" (and, while SQLite writes it,
   "partial-journal"). The directory is the caller's alone (mode 700), so no
   link can be planted at the file's name; the names are short whatever the
   final name is; and everything is removed on every way out, including
   SIGINT, SIGTERM and SIGHUP. The signal handler's state is the process's,
   so a process has one pending file at a time. */

#include <string>

#include "tools/strov/output/output_target.h"

namespace strovtool {

struct PendingFile {
    std::string directory;
    std::string path; // directory + "/partial"; not created here
    bool installed = false;

    PendingFile() = default;
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    ~PendingFile(); // removes what is left, unless installed
};

/* Makes the temporary directory beside finalPath. */
bool createPending(const std::string &finalPath, PendingFile &pending, std::string &error);

/* Gives the complete file target.path's name: the mode (and for a replaced
   file its owner and group, where the process may set them) of target,
   synced first. For a dataset, the target's stale "-journal" is moved into
   the temporary directory before the rename and deleted after it, so it
   never stands beside the new file; a journal that is the input (by name
   or by identity) is refused and stays. */
bool installPending(PendingFile &pending, const OutputTarget &target, std::string &error);

} // namespace strovtool

#endif
