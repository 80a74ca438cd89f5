// Version 2 under a full disk, I/O errors and a killed process: every call
// that meets a failure says so, and the file keeps either the previous run or
// the whole new one, never half of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "strov2/dataset.h"
#include "strov2/strov2.h"
#include "tests/faults/scenarios.h"

using namespace strovtest;

namespace {

const char *const strings[] = {"alpha", "", "g'amma"};
const char *const str4Strings[] = {"x", "y", "zz"};

// One value per column of the file, -1 leaving a column out.
std::vector<int32_t> propertyValues()
{
    std::vector<int32_t> values(100);
    for (size_t i = 0; i < values.size(); i++) values[i] = i % 4 == 3 ? -1 : static_cast<int32_t>(i * 10);
    return values;
}

// A whole run: start (or reopen), every kind of column, a float column
// rewritten, metadata entries added and updated, a property column with
// values, row labels on a new file (a reopened one has them already), and
// the end. More than twenty calls come before the end, for the kill tests.
Run run2(const std::string &file, bool reopen, int32_t rows, int32_t vacuum, const std::string &tag)
{
    const Arrays &a = arrays(rows);
    static const std::vector<int32_t> properties = propertyValues();
    std::shared_ptr<Dataset *> handle = std::make_shared<Dataset *>(nullptr);
    Dataset *&ds = *handle;
    auto name = [tag](const char *base) { return tag + base; };
    std::vector<Step> steps;
    auto add = [&steps](const std::string &label, std::function<int()> call, bool partial = false) {
        steps.push_back(Step{label, Step::write, std::move(call), partial});
    };
    steps.push_back(Step{reopen ? "reopenDataset" : "startDataset", Step::open, [&ds, file, reopen, rows] {
                             ds = reopen ? reopenDataset(file.c_str(), collectMessage)
                                         : startDataset(file.c_str(), "faults", rows, collectMessage);
                             return ds != nullptr ? 1 : 0;
                         }});
    for (int i = 1; i <= 9; i++) {
        std::string column = name("d") + std::to_string(i);
        add("addDoubleColumn " + column,
            [&ds, &a, column] { return addDoubleColumn(ds, column.c_str(), a.doubles.data(), 0, nullptr); });
        switch (i) {
            case 1:
                add("addIntColumn",
                    [&ds, &a, name] { return addIntColumn(ds, name("i1").c_str(), a.ints.data(), 7, nullptr); });
                add("setMetaData", [&ds, name] { return setMetaData(ds, 1, name("note").c_str(), "first"); });
                break;
            case 2:
                add("addFloatColumn",
                    [&ds, &a, name] { return addFloatColumn(ds, name("f1").c_str(), a.floats.data(), 0, nullptr); });
                add("addBoolColumn",
                    [&ds, &a, name] { return addBoolColumn(ds, name("b1").c_str(), a.bits.data(), 0, nullptr); });
                break;
            case 3:
                add("addStrColumn", [&ds, &a, name] {
                    return addStrColumn(ds, name("s1").c_str(), a.ints.data(), strings, 3, 0, nullptr);
                });
                add("addStr4Column", [&ds, &a, name] {
                    return addStr4Column(ds, name("q1").c_str(), a.str4.data(), str4Strings, 3, 0, nullptr);
                });
                break;
            case 4:
                add(
                    "addColumnProperties",
                    [&ds, name] {
                        std::string unit = name("unit");
                        const char *names[] = {unit.c_str()};
                        return addColumnProperties(ds, names, 1);
                    },
                    true);
                add(
                    "setColumnPropertyIntValues",
                    [&ds, name] {
                        return setColumnPropertyIntValues(ds, name("unit").c_str(), properties.data(), nullptr);
                    },
                    true);
                break;
            case 5:
                if (reopen) {
                    add("updateMetaData", [&ds] { return updateMetaData(ds, 1, "name", "renamed"); });
                } else {
                    add(
                        "addRowLabels", [&ds, &a] { return addRowLabels(ds, "label", a.labels.data()); }, true);
                }
                break;
            case 6:
                add(
                    "setDatasetMetaData",
                    [&ds, name] {
                        std::string first = name("origin");
                        std::string second = name("owner");
                        const char *names[] = {first.c_str(), second.c_str()};
                        const char *values[] = {"bench 'A'", ""};
                        return setDatasetMetaData(ds, names, values, 2);
                    },
                    true);
                break;
            case 7:
                add("addIntColumn with a property", [&ds, &a, name] {
                    const char *values[] = {"m/s"};
                    return addIntColumn(ds, name("i2").c_str(), a.ints.data(), 0, values);
                });
                break;
            case 8:
                add("updateFloatColumn", [&ds, &a] { return updateFloatColumn(ds, 1, a.floats.data()); });
                add("setMetaData", [&ds, name] { return setMetaData(ds, 2, name("note").c_str(), "last"); });
                break;
        }
    }
    steps.push_back(Step{"endDataset", Step::end, [&ds, reopen, vacuum] {
                             endDataset(ds, reopen ? 0 : 1, vacuum);
                             ds = nullptr;
                             return 1;
                         }});
    // The calls hold the handle by reference; the Run keeps it alive.
    return Run{std::move(steps), [handle] { return *handle != nullptr && sqlite3_get_autocommit((*handle)->db) != 0; }};
}

int32_t appendAfter2(const std::string &file)
{
    messages.clear();
    Dataset *ds = reopenDataset(file.c_str(), collectMessage);
    if (ds == nullptr) return -1;
    int32_t rows = ds->rowCount;
    int ok = addIntColumn(ds, "after", arrays(rows).ints.data(), 0, nullptr);
    endDataset(ds, 0, 0);
    return ok == 1 && messages.empty() ? rows : -1;
}

const Library strov2 = {run2, appendAfter2, "SELECT value FROM meta_data WHERE name = 'ColNameMD5' AND type = 1"};

class Strov2Countdown : public ::testing::TestWithParam<Countdown> {};

TEST_P(Strov2Countdown, EveryFailurePointLeavesTheRunWholeOrAbsent)
{
    countdownTest(strov2, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, Strov2Countdown, ::testing::ValuesIn(countdowns),
                         [](const ::testing::TestParamInfo<Countdown> &info) { return info.param.name; });

TEST(Strov2Kill, AfterEachOfTheFirstTwentyCallsTheFileHoldsThePreviousRun)
{
    killAfterCallsTest(strov2);
}

TEST(Strov2Kill, AtEveryWriteTheFileHoldsOneWholeRun)
{
    killAtEveryWriteTest(strov2);
}

TEST(Strov2FileSizeLimit, EveryLimitLeavesTheRunWholeOrAbsent)
{
    fileSizeLimitTest(strov2);
}

// Found by the reopen fuzzer: a file whose rows cannot be counted ("SELECT COUNT(*) FROM row_data;"
// prepares, then fails when stepped) must not leave its connection open.
TEST(Strov2HostileFile, ARowCountThatFailsLeavesNoConnectionOpen)
{
    TempDir dir;
    std::string file = dir.path("broken.strov");
    Dataset *ds = startDataset(file.c_str(), "broken", smallRows, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addRowLabels(ds, "label", arrays(smallRows).labels.data()), 1);
    endDataset(ds, 1, 0);
    breakTableRoot(file, "row_data");
    messages.clear();
    EXPECT_EQ(reopenDataset(file.c_str(), collectMessage), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{sqlite3_errstr(SQLITE_CORRUPT)});
    EXPECT_EQ(descriptorsOpenOn(file), 0);
}

// A process killed while a reopened run writes a column past 32 MiB leaves the
// file as the run before left it. The run's cache keeps the whole column, so
// its 2560 pages of 16 KiB go into the file at the end of the call.
TEST(Strov2LargeColumn, AKillDuringTheColumnOfAReopenedRunLeavesThePreviousRun)
{
    const int32_t rows = (40 << 20) / 4;
    std::vector<int32_t> big(static_cast<size_t>(rows));
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<int32_t>(i * 40503u);
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    messages.clear();
    Dataset *ds = startDataset(base.c_str(), "large", rows, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addIntColumn(ds, "first", big.data(), 0, nullptr), 1);
    endDataset(ds, 1, 0);
    ASSERT_TRUE(messages.empty());
    // Its rows in row_data, so that a reopen takes them.
    exec(base, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                   ") INSERT INTO row_data (id) SELECT i FROM n;");
    const Rows previous = dumpFile(base, false, true);
    for (int64_t nth : {1, 1500, 2550}) {
        SCOPED_TRACE("killed at write " + std::to_string(nth));
        copyFile(base, work);
        int status = inChild([&] {
            Dataset *reopened = reopenDataset(work.c_str(), collectMessage);
            if (reopened == nullptr) return;
            armFault(FaultOperation::write, nth, SQLITE_OK, false, true);
            addIntColumn(reopened, "second", big.data(), 0, nullptr);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        // The check rolls the killed run's journal back first.
        EXPECT_EQ(integrityCheck(work), "ok");
        EXPECT_EQ(firstDifference(dumpFile(work, false, true), previous), "");
        unlink(work.c_str());
        unlink((work + "-journal").c_str());
    }
}

} // namespace
