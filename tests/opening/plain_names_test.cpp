/* A path is the name of a file, whatever it spells: SQLite would take a name
   beginning "file:" for a URI naming another file, an in-memory database or
   options. Each open works on the file of the host's name in the current
   directory, and every other file stays as it was. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sqlite3.h>

#include "tests/opening/calls.h"
#include "tests/opening/children.h"
#include "tests/opening/opening_support.h"
#include "tests/support/fixtures.h"

using namespace openingtest;
using strovtest::fileBytes;
using strovtest::TempDir;

namespace {

/* A database of someone else's that a URI "file:other.db" would name. */
void writeOther(const std::string &path)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE theirs (x); INSERT INTO theirs VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

/* Runs body in a bounded child whose current directory is dir. */
std::string inDirectory(const std::string &dir, const std::function<std::string()> &body)
{
    strovtest::ProgramResult result = bounded([&] {
        if (chdir(dir.c_str()) != 0) return std::string("no chdir");
        return body();
    });
    return ended(result) ? result.out : "(did not return)";
}

} // namespace

TEST(PlainNames, EveryStartWritesTheFileOfThatName)
{
    // name | what a URI would have made of it
    const char *const names[] = {"file:other.db", "file:x?mode=memory", "file:other.db?mode=rwc&cache=shared"};
    for (int version : {3, 2, 1}) {
        if (!haveWriter(version)) continue;
        const Writer &w = writer(version);
        for (Open how : {Open::start, Open::bareNew}) {
            if (!w.has(how)) continue;
            for (const char *name : names) {
                SCOPED_TRACE("version " + std::to_string(version) + " " + openName(how) + " \"" + name + "\"");
                TempDir dir;
                writeOther(dir.path("other.db"));
                const std::string other = fileBytes(dir.path("other.db"));
                std::string said = inDirectory(dir.path(""), [&] {
                    void *handle = nullptr;
                    std::string messages = told([&] {
                        handle = w.open(how, name);
                        if (handle != nullptr && how == Open::start && w.addColumn(handle, "c") != 1)
                            keepMessage("(no column)");
                        if (handle != nullptr) w.end(handle, how);
                    });
                    return std::string(handle ? "handle|" : "null|") + messages;
                });
                EXPECT_EQ(said, "handle|");
                EXPECT_TRUE(fileBytes(dir.path("other.db")) == other) << "the file changed";
                const std::string written = dir.path(name);
                ASSERT_TRUE(access(written.c_str(), F_OK) == 0) << "no file " << written;
                if (how == Open::start) {
                    EXPECT_EQ(readerSays(written), "version " + std::to_string(version) + ", 1 columns");
                }
                std::vector<std::string> expected = {"other.db", name};
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(namesIn(dir.path("")), expected);
            }
        }
    }
}

TEST(PlainNames, AReopenAndTheReaderOpenTheFileOfThatName)
{
    for (int version : {3, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        // "file:d.strov" as a URI names d.strov, a dataset of the other
        // version.
        writeFixture(version, dir.path("file:d.strov"));
        writeFixture(version == 3 ? 2 : 3, dir.path("d.strov"));
        const std::string decoy = fileBytes(dir.path("d.strov"));
        const std::string names = columnNames(dir.path("file:d.strov"));
        const Writer &w = writer(version);
        std::string said = inDirectory(dir.path(""), [&] {
            std::string out = readerSays("file:d.strov") + "\n";
            void *handle = nullptr;
            out += told([&] {
                handle = w.open(Open::reopen, "file:d.strov");
                if (handle != nullptr && w.addColumn(handle, "added") != 1) keepMessage("(no column)");
                if (handle != nullptr) w.end(handle, Open::reopen);
            });
            return out + (handle ? "handle\n" : "null\n") + readerSays("file:d.strov", true);
        });
        const std::string opened =
            "version " + std::to_string(version) + ", " + std::to_string(std::count(names.begin(), names.end(), '\n'));
        EXPECT_EQ(said, opened + " columns\nhandle\n" + "version " + std::to_string(version) + ", " +
                            std::to_string(std::count(names.begin(), names.end(), '\n') + 1) + " columns|0");
        EXPECT_EQ(columnNames(dir.path("file:d.strov")), names + "added\n");
        EXPECT_TRUE(fileBytes(dir.path("d.strov")) == decoy) << "the file changed";
        EXPECT_EQ(namesIn(dir.path("")), (std::vector<std::string>{"d.strov", "file:d.strov"}));
    }
}
