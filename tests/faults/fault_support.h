#ifndef STROV_TESTS_FAULTS_FAULT_SUPPORT_H
#define STROV_TESTS_FAULTS_FAULT_SUPPORT_H

/* What the fault and kill tests of every library share: a run as a list of
   calls, the checks every failing call must pass, and the file's whole
   content for comparing a file with the run before it. */

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fault_vfs.h"
#include "tests/support/fixtures.h"

namespace strovtest {

/* One library call of a run. open and end are the calls that make and
   release the handle; end returns nothing. partial marks calls that may
   leave some of their writes behind when they fail (labels, aux values). */
struct Step {
    enum Kind { open, write, end };
    std::string name;
    Kind kind;
    std::function<int()> call;
    bool partial = false;
};

struct StepOutcome {
    int result = 0;
    std::vector<std::string> messages;
    bool faultMet = false; // an injected failure fired during the call
    bool runLost = false;  // after the call, SQLite had rolled the run back
};

/* Runs the steps in order. runLost tells, while the handle is alive, whether
   SQLite has ended the run's transaction by itself. */
std::vector<StepOutcome> runSteps(const std::vector<Step> &steps, const std::function<bool()> &runLost);

/* Checks what every failing call owes its host: 0 with one message of
   SQLite's, 1 with none, 0 whenever an injected failure reached it, and once
   SQLite has rolled the run back, 0 with SQLite's text for SQLITE_ABORT for
   every later write and no digest stored by the end. Returns whether the run
   was lost. */
bool checkOutcomes(const std::vector<Step> &steps, const std::vector<StepOutcome> &outcomes,
                   const std::string &context);

/* Whether message is one of SQLite's own texts. */
bool isSqliteText(const std::string &message);

/* Every table of the file with its statement, then every row in rowid order.
   maskCreateTime puts a fixed text in place of the create_time value. */
/* summarizeRowData: row_data as one row of its count and rowids, for
   files of millions of rows. */
Rows dumpFile(const std::string &file, bool maskCreateTime = false, bool summarizeRowData = false);

/* PRAGMA integrity_check in a read-write connection, which first rolls back
   a journal that a failed or killed run left beside the file (a read-only
   reader cannot). */
std::string integrityCheck(const std::string &file);

/* "" when equal, else where the first difference is. */
std::string firstDifference(const Rows &actual, const Rows &expected);

/* Overwrites the page type of the table's root page, so that a statement on
   the table prepares but fails (SQLITE_CORRUPT) when stepped. */
void breakTableRoot(const std::string &file, const std::string &table);

/* How many file descriptors of this process are open on the file. */
int descriptorsOpenOn(const std::string &file);

/* Copies a file (and nothing else: a journal is not copied). */
void copyFile(const std::string &from, const std::string &to);

/* Runs body in a child process, which ends by SIGKILL or by _exit(0) when
   body returns; returns the wait status. */
int inChild(const std::function<void()> &body);

/* A readable account of the calls, for failure messages. */
std::string describeOutcomes(const std::vector<Step> &steps, const std::vector<StepOutcome> &outcomes);

} // namespace strovtest

#endif
