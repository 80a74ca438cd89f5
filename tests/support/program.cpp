#include "tests/support/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/readback.h"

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

} // namespace strovtest
