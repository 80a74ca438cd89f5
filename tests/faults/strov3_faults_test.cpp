// Version 3 under a full disk, I/O errors and a killed process: every call
// that meets a failure says so, and the file keeps either the previous run or
// the whole new one, never half of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "tests/faults/scenarios.h"
#include "tests/support/fault_vfs.h"

using namespace strovtest;

namespace {

void *mallocText(const char *text)
{
    void *block = malloc(strlen(text));
    memcpy(block, text, strlen(text));
    return block;
}

const char *const strings[] = {"alpha", "", "g'amma"};
const char *const str4Strings[] = {"x", "y", "zz"};

// A whole run: start (or reopen), every kind of column, metadata, an aux
// field with values, row labels, and the end. tag keeps the names of one
// run apart from the previous one's. More than twenty calls come before the
// end, for the kill tests.
Run run3(const std::string &file, bool reopen, int32_t rows, int32_t vacuum, const std::string &tag)
{
    const Arrays &a = arrays(rows);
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
            [&ds, &a, column] { return addDoubleColumn(ds, column.c_str(), a.doubles.data(), 0); });
        switch (i) {
            case 1:
                add("addIntColumn", [&ds, &a, name] { return addIntColumn(ds, name("i1").c_str(), a.ints.data(), 7); });
                add("addMetaData", [&ds, name] { return addMetaData(ds, name("note").c_str(), "first"); });
                break;
            case 2:
                add("addFloatColumn",
                    [&ds, &a, name] { return addFloatColumn(ds, name("f1").c_str(), a.floats.data(), 0); });
                add("addBoolColumn",
                    [&ds, &a, name] { return addBoolColumn(ds, name("b1").c_str(), a.bits.data(), 0); });
                break;
            case 3:
                add("addStrColumn",
                    [&ds, &a, name] { return addStrColumn(ds, name("s1").c_str(), a.ints.data(), strings, 3, 0); });
                add("addStr4Column", [&ds, &a, name] {
                    return addStr4Column(ds, name("q1").c_str(), a.str4.data(), str4Strings, 3, 0);
                });
                break;
            case 4:
                add(
                    "addAuxField", [&ds, name] { return addAuxField(ds, "col_data", name("unit").c_str()); }, true);
                add(
                    "setAuxFieldStringValues",
                    [&ds, &a, name] {
                        return setAuxFieldStringValues(ds, "col_data", name("unit").c_str(), a.units.data(), 40,
                                                       nullptr);
                    },
                    true);
                break;
            case 5:
                add(
                    "addRowLabels", [&ds, &a] { return addRowLabels(ds, "label", a.labels.data(), nullptr); }, true);
                break;
            case 6:
                add(
                    "setMetaData",
                    [&ds, name] {
                        return setMetaData(ds, "STROV", name("stage").c_str(), "two", mallocText("aux"), 3, 1);
                    },
                    true);
                break;
            case 7:
                add("addIntColumn", [&ds, &a, name] { return addIntColumn(ds, name("i2").c_str(), a.ints.data(), 0); });
                break;
            case 8:
                add("addMetaData", [&ds, name] { return addMetaData(ds, name("note").c_str(), "last"); });
                break;
        }
    }
    steps.push_back(Step{"endDataset", Step::end, [&ds, vacuum] {
                             endDataset(ds, vacuum);
                             ds = nullptr;
                             return 1;
                         }});
    // The calls hold the handle by reference; the Run keeps it alive.
    return Run{std::move(steps), [handle] { return *handle != nullptr && sqlite3_get_autocommit((*handle)->db) != 0; }};
}

int32_t appendAfter3(const std::string &file)
{
    messages.clear();
    Dataset *ds = reopenDataset(file.c_str(), collectMessage);
    if (ds == nullptr) return -1;
    int32_t rows = ds->rowCount;
    int ok = addIntColumn(ds, "after", arrays(rows).ints.data(), 0);
    endDataset(ds, 0);
    return ok == 1 && messages.empty() ? rows : -1;
}

const Library strov3 = {run3, appendAfter3,
                        "SELECT value FROM meta_data WHERE table_name='col_data' AND name='field_MD5'"};

class Strov3Countdown : public ::testing::TestWithParam<Countdown> {};

TEST_P(Strov3Countdown, EveryFailurePointLeavesTheRunWholeOrAbsent)
{
    countdownTest(strov3, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, Strov3Countdown, ::testing::ValuesIn(countdowns),
                         [](const ::testing::TestParamInfo<Countdown> &info) { return info.param.name; });

TEST(Strov3Kill, AfterEachOfTheFirstTwentyCallsTheFileHoldsThePreviousRun)
{
    killAfterCallsTest(strov3);
}

TEST(Strov3Kill, AtEveryWriteTheFileHoldsOneWholeRun)
{
    killAtEveryWriteTest(strov3);
}

TEST(Strov3FileSizeLimit, EveryLimitLeavesTheRunWholeOrAbsent)
{
    fileSizeLimitTest(strov3);
}

// Found by the reopen fuzzer: a file whose rows cannot be counted ("SELECT MAX(id) FROM row_data;"
// prepares, then fails when stepped) must not leave its connection open.
TEST(Strov3HostileFile, ARowCountThatFailsLeavesNoConnectionOpen)
{
    TempDir dir;
    std::string file = dir.path("broken.strov");
    Dataset *ds = startDataset(file.c_str(), "broken", smallRows, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addRowLabels(ds, "label", arrays(smallRows).labels.data(), nullptr), 1);
    endDataset(ds, 1);
    breakTableRoot(file, "row_data");
    messages.clear();
    EXPECT_EQ(reopenDataset(file.c_str(), collectMessage), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{sqlite3_errstr(SQLITE_CORRUPT)});
    EXPECT_EQ(descriptorsOpenOn(file), 0);
}

// A column past the size that goes in through incremental blob I/O: a write
// that fails leaves no row of it, only what the run held before (or nothing,
// when SQLite lost the run), and a process killed while the data are written
// leaves a file with no run in it. The column's 40 MiB are 640 pages of 64
// KiB, each written once.
TEST(Strov3LargeColumn, AFailedOrKilledWriteLeavesNoRowOfIt)
{
    struct Case {
        const char *what;
        int errorCode;
        bool persistent;
        int64_t nth;
        bool kill;
    } cases[] = {
        {"full at the first write", SQLITE_FULL, false, 1, false},
        {"full from the 40th write on", SQLITE_FULL, true, 40, false},
        {"I/O error at the 300th write", SQLITE_IOERR_WRITE, false, 300, false},
        {"killed at the 5th write", SQLITE_OK, false, 5, true},
        {"killed at the 500th write", SQLITE_OK, false, 500, true},
    };
    const int32_t rows = (40 << 20) / 4;
    std::vector<int32_t> big(static_cast<size_t>(rows));
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<int32_t>(i * 2654435761u);
    std::vector<unsigned char> bits(static_cast<size_t>(rows) / 8, 0x5a);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string file = dir.path("large.strov");
        messages.clear();
        bool lost = true;
        if (c.kill) {
            int status = inChild([&] {
                Dataset *ds = startDataset(file.c_str(), "large", rows, collectMessage);
                if (ds == nullptr || addBoolColumn(ds, "before", bits.data(), 0) != 1) return;
                armFault(FaultOperation::write, c.nth, SQLITE_OK, false, true);
                addIntColumn(ds, "big", big.data(), 0);
            });
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        } else {
            Dataset *ds = startDataset(file.c_str(), "large", rows, collectMessage);
            ASSERT_NE(ds, nullptr);
            ASSERT_EQ(addBoolColumn(ds, "before", bits.data(), 0), 1);
            armFault(FaultOperation::write, c.nth, c.errorCode, c.persistent);
            EXPECT_EQ(addIntColumn(ds, "big", big.data(), 0), 0);
            disarmFault();
            EXPECT_GE(faultsFired(), 1);
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages[0], sqlite3_errstr(c.errorCode));
            lost = sqlite3_get_autocommit(ds->db) != 0;
            endDataset(ds, 0);
        }
        // The check rolls a killed run's journal back first.
        EXPECT_EQ(integrityCheck(file), "ok");
        Rows names;
        if (scalar(file, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'col_data'") == "1") {
            names = query(file, "SELECT name FROM col_data ORDER BY id");
        }
        EXPECT_EQ(names, lost ? Rows{} : Rows{{text("before")}});
    }
}

// Each page of a column past 32 MiB reaches the file once: its zero-filled
// row is held back until the data are written (common/writing/held_pages.h), where
// SQLite alone would write most pages twice, zeros first.
TEST(Strov3LargeColumn, EachPageIsWrittenOnce)
{
    const int32_t rows = (40 << 20) / 4;
    std::vector<int32_t> big(static_cast<size_t>(rows));
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<int32_t>(i * 2654435761u);
    // Zeros over a few pages of data too, which look like the zero-filled ones.
    for (size_t i = 1 << 20; i < (1 << 20) + (1 << 16); i++) big[i] = 0;
    TempDir dir;
    std::string file = dir.path("large.strov");
    messages.clear();
    Dataset *ds = startDataset(file.c_str(), "large", rows, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(scalar(file, "SELECT 1"), "1");
    armFault(FaultOperation::write, INT64_MAX, SQLITE_OK, false);
    EXPECT_EQ(addIntColumn(ds, "big", big.data(), 0), 1);
    const int64_t writes = faultCalls();
    disarmFault();
    endDataset(ds, 0);
    EXPECT_TRUE(messages.empty());
    // 64 KiB pages of 65532 bytes of data each, and a few of the b-trees.
    const int64_t pages = ((int64_t{rows} * 4) + 65531) / 65532;
    EXPECT_GE(writes, pages);
    EXPECT_LE(writes, pages + 8);
    EXPECT_EQ(query(file, "SELECT data FROM col_data WHERE name = 'big'"), (Rows{{blob(bytesOf(big))}}));
    EXPECT_EQ(integrityCheck(file), "ok");
}

// A process killed while a reopened run writes a column past 32 MiB leaves the
// file as the run before left it: the held pages lie past its end.
TEST(Strov3LargeColumn, AKillDuringTheColumnOfAReopenedRunLeavesThePreviousRun)
{
    const int32_t rows = (40 << 20) / 4;
    std::vector<int32_t> big(static_cast<size_t>(rows));
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<int32_t>(i * 40503u);
    std::vector<unsigned char> bits(static_cast<size_t>(rows) / 8, 0xa5);
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    messages.clear();
    Dataset *ds = startDataset(base.c_str(), "large", rows, collectMessage);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(addBoolColumn(ds, "before", bits.data(), 0), 1);
    ASSERT_EQ(addIntColumn(ds, "first", big.data(), 0), 1);
    endDataset(ds, 0);
    ASSERT_TRUE(messages.empty());
    // Its rows in row_data, so that a reopen takes them.
    exec(base, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                   ") INSERT INTO row_data (id, label) SELECT i, 'r' FROM n;");
    const Rows previous = dumpFile(base, false, true);
    // The first write of the column, one in its middle, and its last pages.
    for (int64_t nth : {1, 300, 635}) {
        SCOPED_TRACE("killed at write " + std::to_string(nth));
        copyFile(base, work);
        int status = inChild([&] {
            Dataset *reopened = reopenDataset(work.c_str(), collectMessage);
            if (reopened == nullptr) return;
            armFault(FaultOperation::write, nth, SQLITE_OK, false, true);
            addIntColumn(reopened, "second", big.data(), 0);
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
