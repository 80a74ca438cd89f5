/*
 * Runs work in a second process in two ways: a spawned program whose output goes to files in a
 * temporary directory, and a forked copy of the test whose text comes back through a pipe. The
 * status stays -1 when no child was started.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fixtures.h"

extern char **environ;

namespace strovtest {

bool ProgramResult::exitedWith(int code) const
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

ProgramResult runProgram(const std::vector<std::string> &args)
{
    TempDir dir;
    const std::string out = dir.path("stdout");
    const std::string err = dir.path("stderr");
    std::vector<std::string> copies = args;
    std::vector<char *> argv;
    // argv needs writable char pointers, so they point into copies, which must stay unchanged
    // until the spawn.
    for (std::string &a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProgramResult result;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &result.status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = fileBytes(out);
    result.err = fileBytes(err);
    return result;
}

ProgramResult runInChild(const std::function<std::string()> &body)
{
    ProgramResult result;
    int ends[2];
    if (pipe(ends) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string out = body();
        ssize_t written = write(ends[1], out.data(), out.size());
        // _exit skips the exit handlers and stdio buffers inherited from the test process; a short
        // write gives code 1.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // Without this close the read loop would never see end of file.
    close(ends[1]);
    char buffer[256];
    ssize_t n;
    while (child > 0 && (n = read(ends[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    if (child > 0) waitpid(child, &result.status, 0);
    return result;
}

} // namespace strovtest
