#include "tools/strov/output/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/strov/signals.h"

namespace strovtool {

namespace {

const char kFileName[] = "partial";
const char kAsideJournalName[] = "replaced-journal";

// What the signal handler removes. Plain buffers: a handler may not allocate.
constexpr size_t kPathRoom = 4096 + 64;
char signalFile[kPathRoom];
char signalJournal[kPathRoom];
char signalDirectory[kPathRoom];
volatile sig_atomic_t armed = 0;

SavedActions previousActions;

extern "C" void removePendingOnSignal(int number)
{
    if (armed) {
        unlink(signalFile);
        unlink(signalJournal);
        rmdir(signalDirectory);
    }
    dieOfSignal(number);
}

// The signals are held off (SignalBlock) wherever the handler's state and
// the files on disk disagree, so that the handler never removes half a step.

void arm(const PendingFile &pending)
{
    std::snprintf(signalFile, sizeof signalFile, "%s", pending.path.c_str());
    std::snprintf(signalJournal, sizeof signalJournal, "%s-journal", pending.path.c_str());
    std::snprintf(signalDirectory, sizeof signalDirectory, "%s", pending.directory.c_str());
    armed = 1;
    catchEndingSignals(removePendingOnSignal, previousActions);
}

void disarm()
{
    armed = 0;
    restoreEndingSignals(previousActions);
}

std::string directoryOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncDirectory(const std::string &directory)
{
    // Makes the rename itself durable; file systems that cannot sync a
    // directory say so with an error that changes nothing.
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

PendingFile::~PendingFile()
{
    if (installed || directory.empty()) return;
    SignalBlock block;
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
    rmdir(directory.c_str());
    disarm();
}

bool createPending(const std::string &finalPath, PendingFile &pending, std::string &error)
{
    std::string directory = directoryOf(finalPath);
    std::string pattern = directory + "/.strov-XXXXXX";
    if (pattern.size() + sizeof "/" + sizeof kFileName + sizeof "-journal" >= kPathRoom) {
        error = finalPath + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    SignalBlock block;
    if (!mkdtemp(name.data())) {
        error = "cannot create a temporary directory beside " + finalPath + ": " + std::strerror(errno);
        return false;
    }
    pending.directory = name.data();
    pending.path = pending.directory + "/" + kFileName;
    pending.installed = false;
    arm(pending);
    return true;
}

bool installPending(PendingFile &pending, const OutputTarget &target, std::string &error)
{
    const std::string cannot = "cannot write " + target.name + ": ";
    int fd = open(pending.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = cannot + std::strerror(errno);
        return false;
    }
    // Owner first: changing it clears the set-user-ID and set-group-ID bits.
    // Only a privileged process may give a file away; the group alone may
    // still be settable.
    if (target.replaces && fchown(fd, target.owner, target.group) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), target.group);
    bool ok = fchmod(fd, target.mode) == 0 && fsync(fd) == 0;
    int failure = errno;
    close(fd);
    if (!ok) {
        error = cannot + std::strerror(failure);
        return false;
    }

    SignalBlock block;
    const std::string journal = journalOf(target);
    const std::string aside = pending.directory + "/" + kAsideJournalName;
    // A stale journal beside the new file would be replayed into it, and one
    // left beside the old file would be replayed into that: it goes into the
    // temporary directory first, the old file is replaced, and only then is
    // the journal deleted.
    // A directory of that name is no journal SQLite could replay, and moving
    // it aside would leave it, with everything in it, in a directory about to
    // be removed: the output is refused and it stays where it is.
    bool movedAside = false;
    if (target.dataset) {
        // Checked when the output was resolved; again here, where it counts.
        if (!journalIsNotInput(target, error)) return false;
        struct stat journalInfo;
        if (lstat(journal.c_str(), &journalInfo) == 0 && S_ISDIR(journalInfo.st_mode)) {
            error = "cannot move the stale journal " + journal + " out of the way: " + std::strerror(EISDIR);
            return false;
        }
        // Nor is a FIFO, a device or a socket: it is somebody's, and stays.
        if (lstat(journal.c_str(), &journalInfo) == 0 && !S_ISREG(journalInfo.st_mode) &&
            !S_ISLNK(journalInfo.st_mode)) {
            error = "cannot move the stale journal " + journal + " out of the way: it is not a regular file";
            return false;
        }
        if (rename(journal.c_str(), aside.c_str()) == 0)
            movedAside = true;
        else if (errno != ENOENT && errno != ENAMETOOLONG) { // no such journal can exist
            error = "cannot move the stale journal " + journal + " out of the way: " + std::strerror(errno);
            return false;
        }
    }
    if (rename(pending.path.c_str(), target.path.c_str()) != 0) {
        failure = errno;
        if (movedAside) rename(aside.c_str(), journal.c_str());
        error = cannot + std::strerror(failure);
        return false;
    }
    pending.installed = true;
    if (movedAside) unlink(aside.c_str());
    unlink((pending.path + "-journal").c_str()); // a journal SQLite kept has no file left to belong to
    rmdir(pending.directory.c_str());
    disarm();
    syncDirectory(directoryOf(target.path));
    return true;
}

} // namespace strovtool
