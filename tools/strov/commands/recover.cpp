#include <cstdio>
#include <string>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/dataset/journal_rollback.h"

namespace strovtool {

int runRecover(const std::string &path)
{
    // The reader tells what there is to recover, before SQLite opens the file
    // read-write: nothing (the file opens), an abandoned run (a hot journal),
    // a run another process is writing now, or a path it refuses (a FIFO or
    // a directory there or at its journal's name, a log beside it).
    strov_error error;
    strov_file *file = strov_open(path.c_str(), &error);
    strov_close(file);
    if (!file && error.code == STROV_ERROR_BUSY) {
        std::fprintf(stderr, "strov: %s (recover leaves the file and its journal alone)\n", error.message);
        return 1;
    }
    if (!file && (error.code == STROV_ERROR_OPEN || error.code == STROV_ERROR_MISUSE)) {
        std::fprintf(stderr, "strov: %s\n", error.message);
        return 1;
    }
    if (file || error.code != STROV_ERROR_HOT_JOURNAL) return runVerify(path);

    std::string message;
    if (!rollBackJournal(path, message)) {
        std::fprintf(stderr, "strov: %s: cannot roll the unfinished run back: %s\n", path.c_str(), message.c_str());
        return 1;
    }
    return runVerify(path);
}

} // namespace strovtool
