/*
 * Runs test bodies in forked children and carries their text back over pipes. The go and start
 * pipes never carry a byte: a child waits in read() until the parent closes the write end, so end
 * of file is the signal, and the parent's death gives it too. Spare copies of a write end are
 * closed after the fork, since one left open would keep a reader waiting.
 */
#include "tests/opening/children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace openingtest {

namespace {

const unsigned kBound = 30; // seconds

std::string readAll(int fd)
{
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

void writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so the loop goes on from what is done.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) _exit(3);
        done += static_cast<size_t>(n);
    }
}

} // namespace

strovtest::ProgramResult bounded(const std::function<std::string()> &body)
{
    return strovtest::runInChild([&] {
        alarm(kBound);
        return body();
    });
}

bool ended(const strovtest::ProgramResult &result)
{
    return result.exitedWith(0);
}

HeldChild::HeldChild(const std::function<std::string()> &hold, const std::function<void()> &rest)
{
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        alarm(kBound);
        close(ready[0]);
        close(go[1]);
        writeAll(ready[1], hold());
        close(ready[1]);
        char byte;
        // A result of 0 is the signal to go on; only an error leaves early.
        if (read(go[0], &byte, 1) < 0) _exit(2);
        rest();
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    // The child closes its end once it holds: everything it said is read.
    held_ = readAll(ready[0]);
    close(ready[0]);
}

HeldChild::~HeldChild()
{
    // Killing comes before closing go_, because closing it first would let the child run rest.
    if (pid_ > 0) kill();
    if (go_ >= 0) close(go_);
}

int HeldChild::wait()
{
    int status = -1;
    waitpid(pid_, &status, 0);
    // Forgets the reaped child, so that neither a later kill() nor the destructor signals a
    // process id that may be in use again.
    pid_ = -1;
    return status;
}

int HeldChild::release()
{
    if (pid_ <= 0) return -1;
    close(go_);
    go_ = -1;
    int status = wait();
    // A child ended by a signal gives 128 plus its number: SIGALRM, 14 on Linux, gives 142.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void HeldChild::kill()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

PausingChild::PausingChild(const std::function<std::string(const Pause &)> &body)
{
    int ready[2], go[2], out[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        alarm(kBound);
        close(ready[0]);
        close(go[1]);
        close(out[0]);
        int readyEnd = ready[1];
        const Pause pause = [&readyEnd, &go](const std::string &text) {
            // Only the first pause stops the child; later ones return at once.
            if (readyEnd < 0) return;
            writeAll(readyEnd, text);
            close(readyEnd);
            readyEnd = -1;
            char byte;
            if (read(go[0], &byte, 1) < 0) _exit(2);
        };
        std::string result = body(pause);
        // Must precede writing the result: the parent still reads this pipe in its constructor,
        // and a result larger than a pipe holds would block both.
        if (readyEnd >= 0) close(readyEnd);
        writeAll(out[1], result);
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    close(out[1]);
    go_ = go[1];
    out_ = out[0];
    // The child closes its end once it pauses, or when it ends.
    paused_ = readAll(ready[0]);
    close(ready[0]);
}

PausingChild::~PausingChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (go_ >= 0) close(go_);
    if (out_ >= 0) close(out_);
}

std::string PausingChild::finish()
{
    if (pid_ <= 0) return "(died)";
    close(go_);
    go_ = -1;
    // Read before waitpid(), as a child with a long result cannot exit until it is drained.
    std::string said = readAll(out_);
    close(out_);
    out_ = -1;
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "(died)";
}

std::vector<std::string> race(int count, const std::function<std::string(int)> &body)
{
    int start[2];
    std::vector<std::string> results(static_cast<size_t>(count), "(died)");
    if (pipe(start) != 0) return results;
    std::vector<pid_t> pids;
    std::vector<int> outs;
    for (int i = 0; i < count; ++i) {
        int out[2];
        // Children that were not started keep their "(died)" entry.
        if (pipe(out) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            alarm(kBound);
            // Without this the child's own copy would keep its read below from ever ending.
            close(start[1]);
            close(out[0]);
            char byte;
            // Everyone is let go at once: the parent closes its end.
            if (read(start[0], &byte, 1) < 0) _exit(2);
            writeAll(out[1], body(i));
            _exit(0);
        }
        close(out[1]);
        pids.push_back(pid);
        outs.push_back(out[0]);
    }
    close(start[0]);
    close(start[1]);
    for (size_t i = 0; i < pids.size(); ++i) {
        std::string said = readAll(outs[i]);
        close(outs[i]);
        int status = -1;
        waitpid(pids[i], &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) results[i] = said;
    }
    return results;
}

} // namespace openingtest
