/*
 * Decides from names and file status alone where an output may go, and fills the OutputTarget that
 * the writing code follows. resolveOutput records the input's identity, follows the output's
 * symlinks to the final path, and then compares that path and its journal with the input. What is
 * left is sorted into a new file, a replaced file or a stream. The order matters: the journal
 * checks need the resolved path, and the later checks need the status of a file that exists.
 */
#include "tools/strov/output/output_target.h"

#include "common/rules/side_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace strovtool {

namespace {

/* Follows path while it is a symlink, the way open() would. exists is false
   when the final name does not exist (a new file, or a dangling link's
   target). */
bool followLinks(const std::string &name, std::string &path, struct stat &info, bool &exists, std::string &error)
{
    path = name;
    // The limit ends a circle of links: with a leading to b and b to a, the loop runs out after 40
    // hops and ELOOP is reported.
    for (int hop = 0; hop < 40; ++hop) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                exists = false;
                return true;
            }
            error = name + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return true;
        }
        std::vector<char> buffer(4096);
        ssize_t length;
        // readlink cuts a long target without saying so, and a result that fills the buffer may
        // have been cut. The buffer doubles, 4096 to 8192 and on, until there is room to spare.
        while ((length = readlink(path.c_str(), buffer.data(), buffer.size())) == static_cast<ssize_t>(buffer.size()))
            buffer.resize(2 * buffer.size());
        if (length < 0) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
        std::string target(buffer.data(), static_cast<size_t>(length));
        size_t slash = path.rfind('/');
        // A relative target counts from the link's own directory: /data/out.csv linking to
        // new/a.csv becomes /data/new/a.csv. A link named without a slash lies in the current
        // directory, so its target is used as it is.
        if (!target.empty() && target[0] != '/' && slash != std::string::npos)
            target = path.substr(0, slash + 1) + target;
        path = target;
    }
    error = name + ": " + std::strerror(ELOOP);
    return false;
}

const char *fileKindName(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers are unique only within one device, so both must agree.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

mode_t defaultMode()
{
    // umask can only be read by setting it; the tool has one thread here.
    mode_t mask = umask(0);
    umask(mask);
    // A new file gets what an ordinary creation would give it: with a umask of 022, 0666 becomes
    // 0644.
    return 0666 & ~mask;
}

/* Whether a CSV target is the name SQLite gives the input's journal: a file
   written there would be taken for the input's unfinished run. */
bool isJournalOfInput(const OutputTarget &target, bool exists, const struct stat &info)
{
    char *journal = sideFileName(target.input.c_str(), "-journal");
    if (journal == nullptr) return false;
    struct stat journalInfo;
    // The name is compared first because the journal need not exist yet. When both exist, their
    // identity also finds a match under another spelling or link.
    bool same = target.path == journal || (exists && stat(journal, &journalInfo) == 0 && sameFile(journalInfo, info));
    free(journal);
    return same;
}

} // namespace

std::string journalOf(const OutputTarget &target)
{
    // Built from the resolved path, not the name the user gave, so the journal is sought beside
    // the file a symlink leads to.
    return target.path + "-journal";
}

bool journalIsNotInput(const OutputTarget &target, std::string &error)
{
    const std::string &input = target.input;
    const std::string journal = journalOf(target);
    bool same = journal == input;
    // The entry that is moved, and what it leads to: a journal that is a
    // link to the input would not hurt it, but it is no journal either.
    struct stat entry, followed;
    // The identity comparison needs an input that could be examined; otherwise only the names are
    // compared.
    if (!same && target.inputKnown && lstat(journal.c_str(), &entry) == 0)
        same = (entry.st_dev == target.inputDevice && entry.st_ino == target.inputInode) ||
               (stat(journal.c_str(), &followed) == 0 && followed.st_dev == target.inputDevice &&
                followed.st_ino == target.inputInode);
    if (!same) return true;
    error = journal +
            (journal == input ? " is the input file" : " is the input file " + input + " under another name") +
            ", and the import deletes a stale journal of " + target.name + "; the input must be another file";
    return false;
}

bool resolveOutput(const std::string &output, const std::string &input, OutputUse use, OutputTarget &target,
                   std::string &error)
{
    // Starts from the defaults, so that nothing from an earlier use remains. Each return below
    // sets only what differs from a new regular file.
    target = OutputTarget();
    target.name = output;
    target.dataset = use == OutputUse::Dataset;
    target.input = input;
    struct stat inputInfo;
    // "-" reads standard input, which may be any file redirected to it.
    const bool inputKnown = (input == "-" ? fstat(STDIN_FILENO, &inputInfo) : stat(input.c_str(), &inputInfo)) == 0;
    // An input that cannot be examined is no error here; the comparisons by identity are left out.
    if (inputKnown) {
        target.inputKnown = true;
        target.inputDevice = inputInfo.st_dev;
        target.inputInode = inputInfo.st_ino;
    }

    if (output == "-") {
        if (target.dataset) {
            error = "-: a dataset cannot be written to standard output (name a file; ./- for a file named -)";
            return false;
        }
        struct stat info;
        // Catches a shell redirection that leads standard output to the input file, which no name
        // on the command line would show.
        if (inputKnown && fstat(STDOUT_FILENO, &info) == 0 && sameFile(info, inputInfo)) {
            error = "standard output is " + input + ", the input; the output must be another file";
            return false;
        }
        target.kind = OutputKind::StandardOutput;
        return true;
    }

    struct stat info;
    bool exists = false;
    if (!followLinks(output, target.path, info, exists, error)) return false;
    // Comes before the return for a new file, since a journal can lie beside a dataset name that
    // does not exist yet.
    if (target.dataset && !journalIsNotInput(target, error)) return false;
    if (!target.dataset && isJournalOfInput(target, exists, info)) {
        error = output + " is where SQLite keeps the journal of " + input +
                ", which would take the CSV for an unfinished run; the output must be another file";
        return false;
    }
    // replaces stays false and the owner and group stay at -1, so installPending leaves the
    // ownership alone.
    if (!exists) {
        target.mode = defaultMode();
        return true;
    }
    if (inputKnown && sameFile(info, inputInfo)) {
        error = output +
                (output == input ? " is the input file" : " is the input file " + input + " under another name") +
                "; the output must be another file";
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = output + ": is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        if (target.dataset) {
            error = output + " is " + fileKindName(info.st_mode) + "; a dataset is written only as a regular file";
            return false;
        }
        // The mode stays 0, as it is set only on files that are installed by renaming.
        target.kind = OutputKind::Stream;
        return true;
    }
    target.replaces = true;
    // Keeps the permission, set-ID and sticky bits and drops the file type: 0100640 becomes 0640.
    target.mode = info.st_mode & 07777;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    return true;
}

} // namespace strovtool
