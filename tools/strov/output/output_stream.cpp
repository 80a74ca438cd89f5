/*
 * Carries output bytes to one descriptor, opened as the target's kind demands. The calls go in
 * order: openOutputStream, writeOutput as often as needed, finishOutput. Only the last gives a
 * regular file its final name, so a run that stops earlier leaves the old file as it was.
 */
#include "tools/strov/output/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strovtool {

namespace {

std::string cannotWrite(const OutputTarget &target, int number)
{
    return "cannot write " + target.name + ": " + std::strerror(number);
}

} // namespace

OutputStream::~OutputStream()
{
    // Standard output belongs to the process and stays open. The pending member is destroyed after
    // this body, so its file is closed before it is removed.
    if (fd >= 0 && fd != STDOUT_FILENO) close(fd);
}

bool openOutputStream(const OutputTarget &target, OutputStream &out, std::string &error)
{
    out.target = target;
    switch (target.kind) {
        case OutputKind::StandardOutput:
            out.fd = STDOUT_FILENO;
            return true;
        case OutputKind::Stream: {
            // A FIFO blocks here until a reader opens it.
            out.fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            struct stat info;
            if (out.fd >= 0 && fstat(out.fd, &info) == 0 && S_ISREG(info.st_mode)) {
                // Replaced by a regular file since it was looked at: writing into
                // it in place would leave old bytes after the new ones.
                error = target.name + " changed while the export started; run it again";
                return false;
            }
            break;
        }
        case OutputKind::File:
            if (!createPending(target.path, out.pending, error)) return false;
            // O_EXCL insists on a new file. It stays private with 0600 until installPending sets
            // the target's mode.
            out.fd = open(out.pending.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            break;
    }
    if (out.fd < 0) {
        error = cannotWrite(target, errno);
        return false;
    }
    return true;
}

bool writeOutput(OutputStream &out, const char *data, size_t size, std::string &error)
{
    while (size > 0) {
        ssize_t written = write(out.fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so it is reported as EIO rather than tried
            // forever.
            error = cannotWrite(out.target, written < 0 ? errno : EIO);
            return false;
        }
        // A write may take only a part: of 10000 bytes with 4096 taken, 5904 remain for the next
        // round.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool finishOutput(OutputStream &out, std::string &error)
{
    if (out.target.kind == OutputKind::StandardOutput) return true;
    int fd = out.fd;
    // Cleared before the close, so that the destructor does not close the number a second time.
    out.fd = -1;
    if (close(fd) != 0) {
        error = cannotWrite(out.target, errno);
        return false;
    }
    return out.target.kind == OutputKind::Stream || installPending(out.pending, out.target, error);
}

} // namespace strovtool
