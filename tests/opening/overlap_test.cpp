/* Two starts that overlap on one path, from two processes: the first is
   stopped inside its start while the second runs whole. At most one of them
   reports success, and the file at the path holds that run's column. Stopped
   once its new file exists, before it takes a lock, the first finds its file
   gone when it takes one and fails; stopped while it holds the lock, it keeps
   the file and the second is refused. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/opening/calls.h"
#include "tests/opening/children.h"
#include "tests/opening/opening_support.h"
#include "tests/opening/pausing_vfs.h"
#include "tests/support/fixtures.h"

using namespace openingtest;
using strovtest::TempDir;

namespace {

class Overlaps : public ::testing::TestWithParam<int> {
protected:
    const Writer &w = writer(GetParam());
    void SetUp() override
    {
        if (!haveWriter(GetParam())) GTEST_SKIP() << "version 1 is not built for this processor";
    }
};

/* A start, one column and the end: "handle|" and what the calls told, or
   "null|" and what the start told. pause, when given, stops the start at
   point. */
std::string startRun(const Writer &w, const std::string &path, const char *column, const PausingChild::Pause *pause,
                     PausePoint point)
{
    void *handle = nullptr;
    std::string said = told([&] {
        if (pause != nullptr) pauseNextOpen(point, [pause] { (*pause)("paused"); });
        handle = w.open(Open::start, path.c_str());
        if (handle == nullptr) return;
        if (w.addColumn(handle, column) != 1) keepMessage("(no column)");
        w.end(handle, Open::start);
    });
    return (handle != nullptr ? "handle|" : "null|") + said;
}

std::string refused(int version, const std::string &path)
{
    return "null|" +
           (version == 3 ? std::string("database is locked\n") : "Error opening " + path + ": database is locked\n");
}

std::string lost(int version)
{
    return "null|" + std::string(version == 1 ? "SQLite Error: " : "") + "database is locked\n";
}

} // namespace

TEST_P(Overlaps, OfTwoOverlappingStartsAtMostOneSucceeds)
{
    const int pairs = 10;
    for (PausePoint point : {PausePoint::created, PausePoint::writing}) {
        SCOPED_TRACE(std::string("the first ") + pausePointName(point));
        int both = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            TempDir dir;
            const std::string path = dir.path("d.strov");
            writeFixture(GetParam(), path);
            PausingChild first(
                [&](const PausingChild::Pause &pause) { return startRun(w, path, "first", &pause, point); });
            ASSERT_EQ(first.paused(), "paused");
            strovtest::ProgramResult second = bounded([&] { return startRun(w, path, "second", nullptr, point); });
            ASSERT_TRUE(ended(second)) << "the second start did not return";
            const std::string firstSaid = first.finish();
            if (firstSaid == "handle|" && second.out == "handle|") ++both;
            if (point == PausePoint::created) {
                EXPECT_EQ(firstSaid, lost(GetParam()));
                EXPECT_EQ(second.out, "handle|");
                EXPECT_EQ(columnNames(path), "second\n");
            } else {
                EXPECT_EQ(firstSaid, "handle|");
                EXPECT_EQ(second.out, refused(GetParam(), path));
                EXPECT_EQ(columnNames(path), "first\n");
            }
            EXPECT_EQ(namesIn(dir.path("")), std::vector<std::string>{"d.strov"});
            EXPECT_EQ(readerSays(path), "version " + std::to_string(GetParam()) + ", 1 columns");
        }
        std::cout << "version " << GetParam() << ", first " << pausePointName(point) << ": " << pairs
                  << " overlapping pairs, " << both << " where both reported success" << std::endl;
        EXPECT_EQ(both, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Overlaps, ::testing::Values(3, 2, 1),
                         [](const ::testing::TestParamInfo<int> &info) { return "v" + std::to_string(info.param); });

namespace {

/* What the host does to the file at the path while a run writes it. */
enum class Vanish { nothing, deleted, replaced, movedAway };

const char *vanishName(Vanish how)
{
    switch (how) {
        case Vanish::nothing:
            return "left alone";
        case Vanish::deleted:
            return "deleted";
        case Vanish::replaced:
            return "replaced by another file";
        case Vanish::movedAway:
            return "moved away";
    }
    return "?";
}

} // namespace

TEST_P(Overlaps, ARunWhoseFileVanishesIsToldSoAtItsEnd)
{
    const std::string ioError = std::string(GetParam() == 1 ? "SQLite Error: " : "") + "disk I/O error\n";
    for (Open how : {Open::start, Open::reopen}) {
        if (!w.has(how)) continue;
        for (Vanish vanish : {Vanish::nothing, Vanish::deleted, Vanish::replaced, Vanish::movedAway}) {
            SCOPED_TRACE(std::string(openName(how)) + ", the file " + vanishName(vanish));
            TempDir dir;
            const std::string path = dir.path("d.strov");
            const std::string other = dir.path("other.strov");
            writeFixture(GetParam(), path);
            writeFixture(GetParam(), other);
            const std::string otherNames = columnNames(other);
            void *handle = nullptr;
            std::string said = told([&] {
                handle = w.open(how, path.c_str());
                if (handle == nullptr) return;
                if (w.addColumn(handle, "before") != 1) keepMessage("(no column)");
                if (vanish == Vanish::deleted) unlink(path.c_str());
                if (vanish == Vanish::replaced) rename(other.c_str(), path.c_str());
                if (vanish == Vanish::movedAway) rename(path.c_str(), other.c_str());
                if (w.addColumn(handle, "after") != 1) keepMessage("(no column)");
                w.end(handle, how);
            });
            ASSERT_NE(handle, nullptr) << said;
            EXPECT_EQ(said, vanish == Vanish::nothing ? "" : ioError);
            auto endsWithTheRun = [](const std::string &names) {
                const std::string run = "before\nafter\n";
                return names.size() >= run.size() && names.compare(names.size() - run.size(), run.size(), run) == 0;
            };
            if (vanish == Vanish::nothing) {
                EXPECT_TRUE(endsWithTheRun(columnNames(path)));
            }
            if (vanish == Vanish::replaced) {
                // The file put there stays as it was.
                EXPECT_EQ(columnNames(path), otherNames);
            }
            if (vanish == Vanish::movedAway) {
                // The run's commit went on in the file it wrote.
                EXPECT_TRUE(endsWithTheRun(columnNames(other)));
            }
        }
    }
}
