/*
 * Drives a library's runs into write errors, kills and a file size limit, and checks what is left
 * in the file. The tests share one pattern: restore a work file from a base, run with the failure
 * placed a little later than before, then compare a dump with the previous run and with a run
 * without faults. The file must hold either the old content or the committed one, and nothing
 * between. Integrity is checked before dumping, because that read-write connection is what rolls a
 * leftover journal back.
 */
#include "tests/faults/scenarios.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace strovtest {

// In order: name, whether the run reopens a file, vacuum, the operation to fail, its error code,
// whether it keeps failing, and whether a fault has to fire. Only the sync entry does not insist
// on a fault.
const Countdown countdowns[6] = {
    {"ReopenWriteFull", true, 0, FaultOperation::write, SQLITE_FULL, false, true},
    {"ReopenWriteIoerrPersistent", true, 0, FaultOperation::write, SQLITE_IOERR_WRITE, true, true},
    {"ReopenVacuumWriteIoerr", true, 1, FaultOperation::write, SQLITE_IOERR_WRITE, false, true},
    {"ReopenSyncPersistent", true, 1, FaultOperation::sync, SQLITE_IOERR_FSYNC, true, false},
    {"StartWriteFullPersistent", false, 0, FaultOperation::write, SQLITE_FULL, true, true},
    {"StartVacuumWriteIoerr", false, 1, FaultOperation::write, SQLITE_IOERR_WRITE, false, true},
};

void PrintTo(const Countdown &countdown, std::ostream *os)
{
    // Indexed by the value of FaultOperation, so the order here must follow that enum.
    static const char *const operations[] = {"write", "sync", "truncate"};
    *os << countdown.name << " (" << (countdown.reopen ? "reopened" : "started") << " run, vacuum " << countdown.vacuum
        << ", fails " << operations[static_cast<int>(countdown.operation)] << " with "
        << sqlite3_errstr(countdown.errorCode) << " (" << countdown.errorCode << ")"
        << (countdown.persistent ? ", persistent" : ", once") << (countdown.mustFire ? ", must fire" : "") << ")";
}

namespace {

const char *const previousTag = "run1_";
const char *const appendedTag = "run2_";

// The journal has to go too: SQLite would roll one left by the last round into the fresh copy of
// the same name.
void removeWithJournal(const std::string &file)
{
    remove((file + "-journal").c_str());
    remove(file.c_str());
}

// The previous run every reopen appends to.
void writeBase(const Library &library, const std::string &file, int32_t rows)
{
    Run run = library.run(file, false, rows, 0, previousTag);
    messages.clear();
    for (Step &step : run.steps) ASSERT_EQ(step.call(), 1) << step.name << ": " << ::testing::PrintToString(messages);
}

// What a run without faults leaves, on a copy of base (or on a new file),
// leaving out the calls that skip marks.
Rows referenceRun(const Library &library, const TempDir &dir, const std::string &base, bool reopen, int32_t rows,
                  int32_t vacuum, const std::vector<bool> &skip = {})
{
    // One fixed name, rebuilt on each call, so only the returned rows outlast the next call.
    std::string file = dir.path("reference.strov");
    removeWithJournal(file);
    if (reopen) copyFile(base, file);
    Run run = library.run(file, reopen, rows, vacuum, appendedTag);
    for (size_t i = 0; i < run.steps.size(); i++) {
        // An empty or shorter skip leaves out nothing beyond its own length.
        if (i < skip.size() && skip[i]) continue;
        messages.clear();
        run.steps[i].call();
        EXPECT_TRUE(messages.empty()) << run.steps[i].name << ": " << messages.front();
    }
    messages.clear();
    // create_time differs from run to run, so whatever is compared with this result must be dumped
    // with the mask as well.
    return dumpFile(file, true);
}

// The killed run left the previous one whole, and the file takes a next run.
void expectPreviousRunAndAppendable(const Library &library, const std::string &file, const Rows &previous, int32_t rows,
                                    const std::string &columnDigest)
{
    EXPECT_EQ(integrityCheck(file), "ok");
    // Dumped without the mask: the file is a copy of the base, so even its create_time must be
    // unchanged.
    EXPECT_EQ(firstDifference(dumpFile(file), previous), "");
    EXPECT_EQ(library.appendAfter(file), rows);
    EXPECT_EQ(scalar(file, "SELECT name FROM col_data ORDER BY id DESC LIMIT 1"), "after");
    // The digest must continue from the base's own digest with "after" alone; a column of the
    // killed run left in the chain would change it.
    EXPECT_EQ(scalar(file, library.columnDigestQuery), referenceChainedMd5(columnDigest, "after"));
    EXPECT_EQ(integrityCheck(file), "ok");
}

} // namespace

// Fails the first operation, then the second and so on, each time on a fresh file, until a run
// ends without meeting a fault. Thus each point the run reaches is tried once, and n - 1 is the
// number of points.
void countdownTest(const Library &library, const Countdown &c)
{
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    // Faults in the compaction need no spilling run: a small one keeps the
    // countdown short.
    const int32_t rows = c.vacuum ? smallRows : spillRows;
    // Stays empty for a started run, which matches the dump of a file without tables.
    Rows previous;
    if (c.reopen) {
        writeBase(library, base, rows);
        previous = dumpFile(base);
    }
    Rows full = referenceRun(library, dir, base, c.reopen, rows, c.vacuum);
    int64_t n = 1;
    int lostRuns = 0;
    int midRunFaults = 0;
    for (;; n++) {
        removeWithJournal(work);
        if (c.reopen) copyFile(base, work);
        Run run = library.run(work, c.reopen, rows, c.vacuum, appendedTag);
        armFault(c.operation, n, c.errorCode, c.persistent);
        std::vector<StepOutcome> outcomes = runSteps(run.steps, run.runLost);
        // Disarmed before the checks, so the test's own reads, copies and reference runs meet no
        // fault.
        disarmFault();
        std::string context = std::string(c.name) + ", failure at call " + std::to_string(n);
        SCOPED_TRACE(context);
        const std::vector<Step> &steps = run.steps;
        bool lost = checkOutcomes(steps, outcomes, context);
        for (size_t i = 0; i < outcomes.size(); i++) {
            if (outcomes[i].faultMet && steps[i].kind == Step::write) midRunFaults++;
        }

        EXPECT_EQ(integrityCheck(work), "ok");
        Rows now = dumpFile(work, !c.reopen);
        // No fault fired, so n lies past the last operation of the run. The content must then
        // equal the reference, and the countdown is over.
        if (faultsFired() == 0) {
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            break;
        }
        // A failed start or reopen hands out no handle and leaves no trace.
        bool openFailed = outcomes[0].result == 0;
        // After a failed open the last outcome is the open itself, so the kind is checked as well.
        bool endMetFault = outcomes.back().faultMet && steps[outcomes.size() - 1].kind == Step::end;
        // Either sign of a lost run leads here. If SQLite gave the run up but the file still
        // changed, the comparison below reports it.
        if (lost || now == previous) {
            EXPECT_EQ(firstDifference(now, previous), "") << describeOutcomes(steps, outcomes);
            // Only SQLite giving the run up, or the commit failing, loses it.
            EXPECT_TRUE(lost || openFailed || endMetFault) << describeOutcomes(steps, outcomes);
            lostRuns++;
            if (c.reopen) {
                EXPECT_EQ(library.appendAfter(work), rows);
            }
        } else {
            // Committed: every call that succeeded is in, every one that failed
            // is out.
            std::vector<bool> failed(steps.size(), false);
            bool partialFailed = false;
            for (size_t i = 0; i < outcomes.size(); i++) {
                // Only writes are marked. If, say, the third step failed, the reference run leaves
                // out just that step and must give the same content.
                failed[i] = steps[i].kind == Step::write && outcomes[i].result == 0;
                partialFailed = partialFailed || (failed[i] && steps[i].partial);
            }
            // Such a call may have left some of its writes in the transaction, which no reference
            // run could reproduce by leaving the call out.
            EXPECT_FALSE(partialFailed) << "a call that failed half-way was committed:\n"
                                        << describeOutcomes(steps, outcomes);
            Rows expected = std::find(failed.begin(), failed.end(), true) == failed.end()
                                ? full
                                : referenceRun(library, dir, base, c.reopen, rows, c.vacuum, failed);
            EXPECT_EQ(firstDifference(dumpFile(work, true), expected), "") << describeOutcomes(steps, outcomes);
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Guards against a test that passes without testing: at least one fault must fire and at least
    // one run must be lost. Faults before the end are demanded only of the large runs, which spill
    // pages early.
    if (c.mustFire) {
        EXPECT_GT(n, 1) << "the run never reached the operation";
        EXPECT_GT(lostRuns, 0);
        if (rows == spillRows) {
            EXPECT_GT(midRunFaults, 0) << "no failure met the run before its end";
        }
    }
    ::testing::Test::RecordProperty("failurePoints", static_cast<int>(n - 1));
}

// Kills a reopened run after its first call, then after two, up to 20. The end is never reached,
// so the previous run must survive each time.
void killAfterCallsTest(const Library &library)
{
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    writeBase(library, base, spillRows);
    Rows previous = dumpFile(base);
    std::string columnDigest = scalar(base, library.columnDigestQuery);
    int journalsLeft = 0;
    for (size_t k = 1; k <= 20; k++) {
        SCOPED_TRACE("killed after call " + std::to_string(k));
        removeWithJournal(work);
        copyFile(base, work);
        int status = inChild([&] {
            Run run = library.run(work, true, spillRows, 0, appendedTag);
            // With at least 21 steps, even the kill after call 20 comes before the last step. The
            // statuses 3 and 4 tell a failed call from a short run in the parent's message.
            if (run.steps.size() < 21) _exit(4);
            for (size_t i = 0; i < k; i++) {
                if (run.steps[i].call() != 1) _exit(3);
            }
            raise(SIGKILL);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        // Looked up before the next check, whose integrity test rolls the journal back and removes
        // it.
        if (access((work + "-journal").c_str(), F_OK) == 0) journalsLeft++;
        expectPreviousRunAndAppendable(library, work, previous, spillRows, columnDigest);
        if (::testing::Test::HasFailure()) break;
    }
    // Some kills came after SQLite had spilled pages into the file.
    EXPECT_GT(journalsLeft, 0);
}

// Moves the kill one write further each round, through the commit and the compaction, until the
// child outlives the run and exits normally.
void killAtEveryWriteTest(const Library &library)
{
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    writeBase(library, base, smallRows);
    Rows previous = dumpFile(base);
    Rows full = referenceRun(library, dir, base, true, smallRows, 1);
    int before = 0;
    int after = 0;
    for (int64_t n = 1;; n++) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        removeWithJournal(work);
        copyFile(base, work);
        int status = inChild([&] {
            Run run = library.run(work, true, smallRows, 1, appendedTag);
            // SQLITE_OK with the last argument set asks for a kill at write n instead of an error.
            armFault(FaultOperation::write, n, SQLITE_OK, false, true);
            for (Step &step : run.steps) step.call();
        });
        EXPECT_EQ(integrityCheck(work), "ok");
        if (WIFEXITED(status)) {
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        // Unchanged content means the kill came before the commit took hold. Anything else must be
        // the whole new run, since compaction rearranges pages without changing rows.
        if (dumpFile(work) == previous) {
            before++;
        } else {
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            after++;
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Kills came both before the commit and during the compaction after it.
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

// Raises the limit by 16 KiB a round, starting at the size of the base, until the run fits and is
// committed.
void fileSizeLimitTest(const Library &library)
{
    TempDir dir;
    std::string base = dir.path("base.strov");
    std::string work = dir.path("work.strov");
    writeBase(library, base, spillRows);
    Rows previous = dumpFile(base);
    Rows full = referenceRun(library, dir, base, true, spillRows, 0);
    off_t baseSize = static_cast<off_t>(fileBytes(base).size());
    int lost = 0;
    for (off_t extra = 0;; extra += 16 * 1024) {
        SCOPED_TRACE("limit " + std::to_string(baseSize + extra));
        removeWithJournal(work);
        copyFile(base, work);
        int status = inChild([&] {
            // Ignoring the signal makes a write past the limit fail with an error instead of
            // ending the process.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(baseSize + extra), static_cast<rlim_t>(baseSize + extra)};
            // Set in the child only, so the parent can still copy and dump files of any size.
            setrlimit(RLIMIT_FSIZE, &limit);
            Run run = library.run(work, true, spillRows, 0, appendedTag);
            std::vector<StepOutcome> outcomes = runSteps(run.steps, run.runLost);
            checkOutcomes(run.steps, outcomes, "file size limit");
            bool anyFailed = false;
            // The last outcome is left out, as the end returns no result. The child exits with 1
            // for a broken check, 2 for a failed call and 0 otherwise; a commit that fails at the
            // end therefore gives 0 with the old content.
            for (size_t i = 0; i + 1 < outcomes.size(); i++) anyFailed = anyFailed || outcomes[i].result == 0;
            _exit(::testing::Test::HasFailure() ? 1 : anyFailed ? 2 : 0);
        });
        ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
        ASSERT_NE(WEXITSTATUS(status), 1) << "a call broke its contract under the limit (see above)";
        EXPECT_EQ(integrityCheck(work), "ok");
        if (dumpFile(work) == previous) {
            lost++;
        } else {
            // New content is accepted only if no call before the end failed.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(firstDifference(dumpFile(work, true), full), "");
            break;
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(lost, 0);
}

} // namespace strovtest
