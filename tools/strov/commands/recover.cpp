#include <string>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/dataset/journal_rollback.h"
#include "tools/strov/messages.h"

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
        return fail(std::string(error.message) + " (recover leaves the file and its journal alone)");
    }
    if (!file && (error.code == STROV_ERROR_OPEN || error.code == STROV_ERROR_MISUSE)) {
        return fail(error.message);
    }
    if (file || error.code != STROV_ERROR_HOT_JOURNAL) return runVerify(path);

    std::string message;
    if (!rollBackJournal(path, message)) {
        return fail(path + ": cannot roll the unfinished run back: " + message);
    }
    return runVerify(path);
}

} // namespace strovtool
