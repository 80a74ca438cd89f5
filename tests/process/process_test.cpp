/* Hosts that load libraries at run time. Each case runs the dataset host in a
   fresh process and compares what it wrote with what a process holding one
   library alone writes for the same calls. */
#include "file_dump.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

extern char **environ;

using namespace strovtest;

namespace {

// The files each version's part of the host writes.
std::vector<std::string> filesOf(int version)
{
    switch (version) {
        case 3:
            return {"v3.strov", "v3-bare.strov", "v3-rolledback.strov", "v3-paged.strov", "v3-large.strov"};
        case 2:
            return {"v2.strov", "v2-paged.strov", "v2-large.strov"};
        default:
            return {"v1.strov", "v1-paged.strov"};
    }
}

std::vector<int> availableVersions()
{
#ifdef STROV1_LIBRARY
    return {1, 2, 3};
#else
    return {2, 3};
#endif
}

std::string join(const std::vector<int> &versions)
{
    std::string out;
    for (int v : versions) out += (out.empty() ? "v" : "-v") + std::to_string(v);
    return out;
}

struct HostRun {
    std::string dir;
    std::string out; // the host's standard output
};

// Runs host with the mode and versions in dir, through runner when one is
// given (wine for a Windows host); fails the test unless it exits 0.
HostRun runHost(const std::string &host, const std::string &mode, const std::string &dir,
                const std::vector<int> &versions, const std::string &runner = "")
{
    std::vector<std::string> args = {host, mode, dir};
    if (!runner.empty()) args.insert(args.begin(), runner);
    for (int v : versions) args.push_back(std::to_string(v));
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot run " << host;
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << host << " " << mode << " " << join(versions) << " ended with status " << status << ":\n"
        << fileBytes(dir + "/stderr");
    return {dir, fileBytes(dir + "/stdout")};
}

// One process per version with only that library loaded, run once per test
// process.
const HostRun &reference(int version)
{
    static TempDir dir;
    static std::map<int, HostRun> runs;
    auto found = runs.find(version);
    if (found != runs.end()) return found->second;
    std::string sub = dir.path("v" + std::to_string(version));
    mkdir(sub.c_str(), 0755);
    return runs[version] = runHost(STROV_PROCESS_HOST, "local", sub, {version});
}

void expectSameFiles(const HostRun &expected, const HostRun &actual, int version, const std::string &what)
{
    for (const std::string &name : filesOf(version)) {
        SCOPED_TRACE(what + ", " + name);
        expectSameContent(dumpFile(expected.dir + "/" + name), dumpFile(actual.dir + "/" + name), what + " " + name);
    }
    if (version != 1) {
        const std::string log = "/v" + std::to_string(version) + ".messages";
        EXPECT_EQ(fileBytes(expected.dir + log), fileBytes(actual.dir + log)) << what << ": messages";
    }
}

} // namespace

// What one library alone writes is what the other cases are held to, so it
// must be complete: every table of each format, and the failures the host
// provokes reported with SQLite's own texts.
TEST(OneLibrary, WritesCompleteDatasetsAndReportsItsFailures)
{
    for (int version : availableVersions()) {
        SCOPED_TRACE("version " + std::to_string(version));
        const HostRun &run = reference(version);
        const std::string main = run.dir + "/v" + std::to_string(version) + ".strov";
        FileDump dump = dumpFile(main);
        std::vector<std::string> tables;
        for (const TableDump &t : dump.tables) tables.push_back(t.name);
        // Versions 2 and 1 number their columns with AUTOINCREMENT.
        const std::vector<std::string> expected =
            version == 3 ? std::vector<std::string>{"col_data", "row_data", "meta_data"}
                         : std::vector<std::string>{"col_data", "sqlite_sequence", "row_data", "meta_data"};
        EXPECT_EQ(tables, expected);
        if (version == 3) {
            EXPECT_EQ(scalar(main, "SELECT count(*) FROM col_data"), "9");
            EXPECT_EQ(scalar(main, "SELECT count(*) FROM row_data"), "22");
            EXPECT_TRUE(dumpFile(run.dir + "/v3-rolledback.strov").tables.empty());
            EXPECT_EQ(fileBytes(run.dir + "/v3.messages"),
                      "no such table: nosuch\nrow_data holds 22 rows but column "
                      "\"flags\" holds 2 bytes, too few for 22\nno such column: id\n");
        }
        if (version == 2) {
            EXPECT_EQ(scalar(main, "SELECT count(*) FROM col_data"), "8");
            EXPECT_EQ(fileBytes(run.dir + "/v2.messages"), "duplicate column name: label\n");
        }
        if (version == 1) {
            EXPECT_EQ(scalar(main, "SELECT count(*) FROM col_data"), "6");
            EXPECT_EQ(run.out,
                      "SQLite Error: duplicate column name: unit\nSQLite Error: duplicate column name: label\n");
        }
    }
}

struct Mix {
    const char *mode;
    std::vector<int> order;
};

void PrintTo(const Mix &mix, std::ostream *os)
{
    *os << mix.mode << " " << join(mix.order);
}

class SeveralLibraries : public testing::TestWithParam<Mix> {};

// All libraries in one process: each file is exactly what that library alone
// writes, the messages reach the right callbacks, and the VFS chain holds (the
// host checks it last and fails otherwise).
TEST_P(SeveralLibraries, WriteWhatEachWritesAlone)
{
    const Mix &mix = GetParam();
    TempDir dir;
    HostRun run = runHost(STROV_PROCESS_HOST, mix.mode, dir.path(""), mix.order);
    std::string out;
    for (int version : mix.order) {
        const HostRun &alone = reference(version);
        expectSameFiles(alone, run, version, std::string(mix.mode) + " " + join(mix.order));
        out += alone.out;
    }
    EXPECT_EQ(run.out, out) << "standard output";
}

std::vector<Mix> mixes()
{
    std::vector<int> up = availableVersions();
    std::vector<int> down(up.rbegin(), up.rend());
    return {{"local", up}, {"local", down}, {"global", up}, {"global", down}};
}

INSTANTIATE_TEST_SUITE_P(Orders, SeveralLibraries, testing::ValuesIn(mixes()),
                         [](const testing::TestParamInfo<Mix> &info) {
                             std::string name = std::string(info.param.mode) + "_";
                             for (int v : info.param.order) name += "v" + std::to_string(v);
                             return name;
                         });

namespace {

// 1 for a 32-bit ELF file, 2 for a 64-bit one, 0 for anything else.
int elfClass(const std::string &file)
{
    std::string head = fileBytes(file).substr(0, 5);
    if (head.size() < 5 || head.compare(0, 4,
                                        "\x7f"
                                        "ELF") != 0)
        return 0;
    return head[4];
}

} // namespace

// The same host source built for the other architecture writes the same
// files through that build of the libraries.
TEST(Architectures, WriteIdenticalFiles)
{
    const std::string own = STROV_PROCESS_HOST;
    const std::string other = STROV_OTHER_ARCH_HOST;
    if (access(other.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "no dataset host of the other architecture at " << other
                     << ": build both the x64 and the x32 presets (scripts/test does) to compare them";
    }
    ASSERT_NE(elfClass(own), 0);
    ASSERT_NE(elfClass(other), 0);
    ASSERT_NE(elfClass(own), elfClass(other)) << other << " is not of the other architecture";
    for (int version : {3, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        mkdir(dir.path("own").c_str(), 0755);
        mkdir(dir.path("other").c_str(), 0755);
        HostRun mine = runHost(own, "local", dir.path("own"), {version});
        HostRun theirs = runHost(other, "local", dir.path("other"), {version});
        expectSameFiles(mine, theirs, version, other);
        EXPECT_EQ(mine.out, theirs.out);
    }
}

namespace {

// Standard output of a Windows program in text mode ends its lines with CR LF.
std::string unixLines(std::string text)
{
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

} // namespace

// The same host built for Windows (STROV_WINDOWS_HOST, run through
// STROV_WINDOWS_RUNNER, wine) writes through the DLLs of this architecture
// exactly the files this build's libraries write: each version alone, and all
// of them loaded into one process in either order. The Windows builds' tests
// run it; elsewhere it is filtered out.
TEST(Windows, WriteWhatTheLinuxLibrariesWrite)
{
    const char *host = getenv("STROV_WINDOWS_HOST");
    const char *runner = getenv("STROV_WINDOWS_RUNNER");
    ASSERT_TRUE(host != nullptr && runner != nullptr) << "STROV_WINDOWS_HOST and STROV_WINDOWS_RUNNER name the host";
    std::vector<Mix> runs;
    for (int version : availableVersions()) runs.push_back({"local", {version}});
    for (const Mix &mix : mixes())
        if (std::string(mix.mode) == "local") runs.push_back(mix);
    for (const Mix &mix : runs) {
        const std::string what = std::string("Windows ") + join(mix.order);
        SCOPED_TRACE(what);
        TempDir dir;
        HostRun run = runHost(host, mix.mode, dir.path(""), mix.order, runner);
        std::string out;
        for (int version : mix.order) {
            const HostRun &alone = reference(version);
            expectSameFiles(alone, run, version, what);
            out += alone.out;
        }
        EXPECT_EQ(unixLines(run.out), out) << "standard output";
    }
}
