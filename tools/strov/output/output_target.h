#ifndef STROV_TOOL_OUTPUT_TARGET_H
#define STROV_TOOL_OUTPUT_TARGET_H

/* Where a command's output goes, decided before anything is written: the
   file a symlink leads to, whether an existing file is replaced or streamed
   into, and the mode the written file gets. */

#include <sys/types.h>

#include <string>

namespace strovtool {

enum class OutputKind {
    StandardOutput, // "-"
    Stream,         // an existing FIFO, device or other non-regular file: written into, never replaced
    File,           // a regular file, new or replaced, written under a temporary name and renamed
};

enum class OutputUse { Dataset, Csv };

struct OutputTarget {
    std::string name; // as the user gave it, for messages
    std::string path; // where it is written: a symlink's final target, else name
    OutputKind kind = OutputKind::File;
    bool dataset = false;                 // its "-journal" must not survive the replacement
    bool replaces = false;                // a regular file is there now
    mode_t mode = 0;                      // the mode the written file gets
    uid_t owner = static_cast<uid_t>(-1); // the replaced file's owner and group
    gid_t group = static_cast<gid_t>(-1);
    // The input and its identity, so that no file the command moves or
    // deletes is the input.
    std::string input;
    bool inputKnown = false;
    dev_t inputDevice = 0;
    ino_t inputInode = 0;
};

/* The journal beside a dataset target: SQLite's name for it, the one a
   stale journal has. */
std::string journalOf(const OutputTarget &target);

/* False with error when the dataset target's journal, which the import
   moves aside and deletes, is the input: the same name, or the same file
   through a hard link or a symlink. */
bool journalIsNotInput(const OutputTarget &target, std::string &error);

/* Decides where output goes. False with error when it must not be written:
   it is the input (same device and inode, through any name or link), a
   directory, or, for a dataset, not a regular file or "-", or its journal
   is the input. Nothing is created or changed. */
bool resolveOutput(const std::string &output, const std::string &input, OutputUse use, OutputTarget &target,
                   std::string &error);

} // namespace strovtool

#endif
