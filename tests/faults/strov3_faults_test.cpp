// Version 3 under a full disk, I/O errors and a killed process: every call
// that meets a failure says so, and the file keeps either the previous run or
// the whole new one, never half of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "tests/faults/fault_support.h"

using namespace strovtest;

namespace {

// Enough data that SQLite's page cache, kept small by the heap limit that
// main() sets, spills into the file while the run is still open, so faults
// and kills meet the journal, not only the commit.
const int32_t bigRows = 3000;
const int32_t smallRows = 300;

struct Arrays {
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<unsigned char> bits;
    std::vector<unsigned char> str4;
    std::vector<std::string> labelTexts;
    std::vector<const char *> labels;
    std::vector<std::string> unitTexts;
    std::vector<const char *> units;

    explicit Arrays(int32_t n)
        : doubles(n), ints(n), floats(n), bits((n + 7) / 8), str4((n + 3) / 4), labelTexts(n), labels(n),
          unitTexts(40), units(40)
    {
        for (int32_t i = 0; i < n; i++) {
            doubles[i] = i * 0.25 - 7;
            ints[i] = i * 3 - 11;
            floats[i] = static_cast<float>(i) / 8;
            if (i % 3 == 0) setBit(bits.data(), i);
            setStr4Value(str4.data(), i, i % 4);
            labelTexts[i] = "row-" + std::to_string(i);
            labels[i] = labelTexts[i].c_str();
        }
        for (size_t i = 0; i < units.size(); i++) {
            unitTexts[i] = "unit " + std::string(i % 5, '\'');
            units[i] = unitTexts[i].c_str();
        }
    }
};

const Arrays &arrays(int32_t n)
{
    static const Arrays big(bigRows);
    static const Arrays small(smallRows);
    return n == bigRows ? big : small;
}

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
std::vector<Step> runSteps3(Dataset *&ds, const std::string &file, bool reopen, int32_t rows, int32_t vacuum,
                            const std::string &tag)
{
    const Arrays &a = arrays(rows);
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
        add("addDoubleColumn " + column, [&ds, &a, column] { return addDoubleColumn(ds, column.c_str(), a.doubles.data(), 0); });
        switch (i) {
        case 1:
            add("addIntColumn", [&ds, &a, name] { return addIntColumn(ds, name("i1").c_str(), a.ints.data(), 7); });
            add("addMetaData", [&ds, name] { return addMetaData(ds, name("note").c_str(), "first"); });
            break;
        case 2:
            add("addFloatColumn", [&ds, &a, name] { return addFloatColumn(ds, name("f1").c_str(), a.floats.data(), 0); });
            add("addBoolColumn", [&ds, &a, name] { return addBoolColumn(ds, name("b1").c_str(), a.bits.data(), 0); });
            break;
        case 3:
            add("addStrColumn", [&ds, &a, name] {
                return addStrColumn(ds, name("s1").c_str(), a.ints.data(), strings, 3, 0);
            });
            add("addStr4Column", [&ds, &a, name] {
                return addStr4Column(ds, name("q1").c_str(), a.str4.data(), str4Strings, 3, 0);
            });
            break;
        case 4:
            add("addAuxField", [&ds, name] { return addAuxField(ds, "col_data", name("unit").c_str()); }, true);
            add("setAuxFieldStringValues", [&ds, &a, name] {
                return setAuxFieldStringValues(ds, "col_data", name("unit").c_str(), a.units.data(), 40, nullptr);
            }, true);
            break;
        case 5:
            add("addRowLabels", [&ds, &a] { return addRowLabels(ds, "label", a.labels.data(), nullptr); }, true);
            break;
        case 6:
            add("setMetaData", [&ds, name] {
                return setMetaData(ds, "STROV", name("stage").c_str(), "two", mallocText("aux"), 3, 1);
            }, true);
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
    return steps;
}

std::function<bool()> runLostOf(Dataset *&ds)
{
    return [&ds] { return ds != nullptr && sqlite3_get_autocommit(ds->db) != 0; };
}

// Runs a run without faults on a copy of base (or on a new file) and returns
// what it leaves; skip lists calls to leave out.
Rows referenceRun(const TempDir &dir, const std::string &base, bool reopen, int32_t rows, int32_t vacuum,
                  const std::vector<bool> &skip = {})
{
    std::string file = dir.path("reference.strov");
    remove(file.c_str());
    if (reopen) copyFile(base, file);
    Dataset *ds = nullptr;
    std::vector<Step> steps = runSteps3(ds, file, reopen, rows, vacuum, "run2_");
    for (size_t i = 0; i < steps.size(); i++) {
        if (i < skip.size() && skip[i]) continue;
        messages.clear();
        steps[i].call();
        EXPECT_TRUE(messages.empty()) << steps[i].name << ": " << messages.front();
    }
    messages.clear();
    return dumpFile(file, true);
}

// The previous run every reopen appends to.
void writeBase(const std::string &file, int32_t rows)
{
    Dataset *ds = nullptr;
    std::vector<Step> steps = runSteps3(ds, file, false, rows, 0, "run1_");
    for (Step &step : steps) ASSERT_EQ(step.call(), 1) << step.name;
}

struct Countdown {
    const char *name;
    bool reopen;
    int32_t vacuum;
    FaultOperation operation;
    int errorCode;
    bool persistent;
    bool mustFire; // the run performs this operation at least once
};

const Countdown countdowns[] = {
    {"ReopenWriteFull", true, 0, FaultOperation::write, SQLITE_FULL, false, true},
    {"ReopenWriteIoerrPersistent", true, 0, FaultOperation::write, SQLITE_IOERR_WRITE, true, true},
    {"ReopenVacuumWriteIoerr", true, 1, FaultOperation::write, SQLITE_IOERR_WRITE, false, true},
    {"ReopenVacuumTruncate", true, 1, FaultOperation::truncate, SQLITE_IOERR_TRUNCATE, false, false},
    {"ReopenSyncPersistent", true, 1, FaultOperation::sync, SQLITE_IOERR_FSYNC, true, false},
    {"StartWriteFullPersistent", false, 0, FaultOperation::write, SQLITE_FULL, true, true},
    {"StartVacuumWriteIoerr", false, 1, FaultOperation::write, SQLITE_IOERR_WRITE, false, true},
};

class Strov3Countdown : public ::testing::TestWithParam<Countdown> {};

// Fails the nth operation for n = 1, 2, ... until a run meets no failure.
TEST_P(Strov3Countdown, EveryFailurePointLeavesTheRunWholeOrAbsent)
{
    const Countdown &c = GetParam();
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    Rows previous;
    if (c.reopen) {
        writeBase(base, bigRows);
        previous = dumpFile(base);
    }
    Rows full = referenceRun(dir, base, c.reopen, bigRows, c.vacuum);
    int64_t n = 1;
    int lostRuns = 0;
    int midRunFaults = 0;
    for (;; n++) {
        remove((work + "-journal").c_str());
        remove(work.c_str());
        if (c.reopen) copyFile(base, work);
        Dataset *ds = nullptr;
        std::vector<Step> steps = runSteps3(ds, work, c.reopen, bigRows, c.vacuum, "run2_");
        armFault(c.operation, n, c.errorCode, c.persistent);
        std::vector<StepOutcome> outcomes = runSteps(steps, runLostOf(ds));
        disarmFault();
        std::string context = std::string(c.name) + ", failure at call " + std::to_string(n);
        SCOPED_TRACE(context);
        ASSERT_EQ(ds, nullptr);
        bool lost = checkOutcomes(steps, outcomes, context);
        for (size_t i = 0; i < outcomes.size(); i++) {
            if (outcomes[i].faultMet && steps[i].kind == Step::write) midRunFaults++;
        }

        EXPECT_EQ(integrityCheck(work), "ok");
        Rows now = dumpFile(work, !c.reopen);
        if (faultsFired() == 0) {
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            break;
        }
        // A failed start or reopen hands out no handle and leaves no trace.
        bool openFailed = outcomes[0].result == 0;
        bool endMetFault = outcomes.back().faultMet && steps[outcomes.size() - 1].kind == Step::end;
        if (lost || now == previous) {
            EXPECT_EQ(firstDifference(now, previous), "") << describeOutcomes(steps, outcomes);
            // Only SQLite giving the run up, or the commit failing, loses it.
            EXPECT_TRUE(lost || openFailed || endMetFault) << describeOutcomes(steps, outcomes);
            lostRuns++;
            if (c.reopen) {
                Dataset *again = reopenDataset(work.c_str(), collectMessage);
                EXPECT_NE(again, nullptr);
                rollback(again);
                EXPECT_TRUE(messages.empty());
                messages.clear();
            }
        } else {
            // Committed: every call that succeeded is in, every one that failed
            // is out.
            std::vector<bool> failed(steps.size(), false);
            bool partialFailed = false;
            for (size_t i = 0; i < outcomes.size(); i++) {
                failed[i] = steps[i].kind == Step::write && outcomes[i].result == 0;
                partialFailed = partialFailed || (failed[i] && steps[i].partial);
            }
            EXPECT_FALSE(partialFailed) << "a call that failed half-way was committed:\n"
                                        << describeOutcomes(steps, outcomes);
            Rows expected = std::find(failed.begin(), failed.end(), true) == failed.end()
                                ? full
                                : referenceRun(dir, base, c.reopen, bigRows, c.vacuum, failed);
            EXPECT_EQ(firstDifference(dumpFile(work, true), expected), "") << describeOutcomes(steps, outcomes);
        }
        if (HasFailure()) break;
    }
    if (c.mustFire) {
        EXPECT_GT(n, 1) << "the run never reached the operation";
        EXPECT_GT(lostRuns, 0);
        EXPECT_GT(midRunFaults, 0) << "no failure met the run before its end";
    }
    RecordProperty("failurePoints", static_cast<int>(n - 1));
}

INSTANTIATE_TEST_SUITE_P(Faults, Strov3Countdown, ::testing::ValuesIn(countdowns),
                         [](const ::testing::TestParamInfo<Countdown> &info) { return info.param.name; });

class Strov3Kill : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.clear();
        writeBase(base, bigRows);
        previous = dumpFile(base);
        columnDigest = scalar(base, "SELECT value FROM meta_data WHERE table_name='col_data' AND name='field_MD5'");
    }

    // The file is the previous run, whole, and takes the next run.
    void expectPreviousRunAndAppendable()
    {
        EXPECT_EQ(integrityCheck(work), "ok");
        EXPECT_EQ(firstDifference(dumpFile(work), previous), "");
        Dataset *ds = reopenDataset(work.c_str(), collectMessage);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->rowCount, bigRows);
        EXPECT_EQ(addIntColumn(ds, "after", arrays(bigRows).ints.data(), 0), 1);
        endDataset(ds, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(scalar(work, "SELECT name FROM col_data ORDER BY id DESC LIMIT 1"), "after");
        EXPECT_EQ(scalar(work, "SELECT value FROM meta_data WHERE table_name='col_data' AND name='field_MD5'"),
                  referenceChainedMd5(columnDigest, "after"));
        EXPECT_EQ(integrityCheck(work), "ok");
    }

    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    Rows previous;
    std::string columnDigest;
};

TEST_F(Strov3Kill, AfterEachOfTheFirstTwentyCallsTheFileHoldsThePreviousRun)
{
    int journalsLeft = 0;
    for (size_t k = 1; k <= 20; k++) {
        SCOPED_TRACE("killed after call " + std::to_string(k));
        remove((work + "-journal").c_str());
        copyFile(base, work);
        int status = inChild([&] {
            Dataset *ds = nullptr;
            std::vector<Step> steps = runSteps3(ds, work, true, bigRows, 0, "run2_");
            for (size_t i = 0; i < k; i++) {
                if (steps[i].call() != 1) _exit(3);
            }
            raise(SIGKILL);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        if (access((work + "-journal").c_str(), F_OK) == 0) journalsLeft++;
        expectPreviousRunAndAppendable();
        if (HasFailure()) break;
    }
    // Some kills came after SQLite had spilled pages into the file.
    EXPECT_GT(journalsLeft, 0);
}

// A kill at every write of a run, its commit and its compaction included:
// before the commit the file is the previous run, after it the new one.
TEST_F(Strov3Kill, AtEveryWriteTheFileHoldsOneWholeRun)
{
    std::string smallBase = dir.path("small.strov");
    writeBase(smallBase, smallRows);
    Rows smallPrevious = dumpFile(smallBase);
    Rows full = referenceRun(dir, smallBase, true, smallRows, 1);
    int before = 0;
    int after = 0;
    for (int64_t n = 1;; n++) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        remove((work + "-journal").c_str());
        copyFile(smallBase, work);
        int status = inChild([&] {
            Dataset *ds = nullptr;
            std::vector<Step> steps = runSteps3(ds, work, true, smallRows, 1, "run2_");
            armFault(FaultOperation::write, n, SQLITE_OK, false, true);
            for (Step &step : steps) step.call();
        });
        EXPECT_EQ(integrityCheck(work), "ok");
        if (WIFEXITED(status)) {
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        Rows now = dumpFile(work);
        if (now == smallPrevious) {
            before++;
        } else {
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            after++;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

// The real thing instead of an injected failure: a file size limit, with
// SIGXFSZ ignored so that writes past it fail with EFBIG.
TEST(Strov3FileSizeLimit, EveryLimitLeavesTheRunWholeOrAbsent)
{
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    writeBase(base, bigRows);
    Rows previous = dumpFile(base);
    Rows full = referenceRun(dir, base, true, bigRows, 0);
    off_t baseSize = static_cast<off_t>(fileBytes(base).size());
    int lost = 0;
    for (off_t extra = 0;; extra += 512 * 1024) {
        SCOPED_TRACE("limit " + std::to_string(baseSize + extra));
        remove((work + "-journal").c_str());
        copyFile(base, work);
        int status = inChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(baseSize + extra), static_cast<rlim_t>(baseSize + extra)};
            setrlimit(RLIMIT_FSIZE, &limit);
            Dataset *ds = nullptr;
            std::vector<Step> steps = runSteps3(ds, work, true, bigRows, 0, "run2_");
            std::vector<StepOutcome> outcomes = runSteps(steps, runLostOf(ds));
            checkOutcomes(steps, outcomes, "file size limit");
            bool anyFailed = false;
            for (size_t i = 0; i + 1 < outcomes.size(); i++) anyFailed = anyFailed || outcomes[i].result == 0;
            _exit(::testing::Test::HasFailure() ? 1 : anyFailed ? 2 : 0);
        });
        ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
        ASSERT_NE(WEXITSTATUS(status), 1);
        EXPECT_EQ(integrityCheck(work), "ok");
        Rows now = dumpFile(work);
        if (now == previous) {
            lost++;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            break;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(lost, 0);
}

} // namespace
