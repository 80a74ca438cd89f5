/*
 * Runs a library's calls one by one while faults may fire, records what each returned and
 * reported, and checks the records against the rules for failing calls. The shared messages list
 * links a call to its record, so it is emptied before each call and copied right after. The other
 * functions work on the database file itself: they dump it to rows, compare two dumps, check or
 * damage it, and run code in a child process that may be killed.
 */
#include "tests/faults/fault_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <dirent.h>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace strovtest {

std::vector<StepOutcome> runSteps(const std::vector<Step> &steps, const std::function<bool()> &runLost)
{
    std::vector<StepOutcome> outcomes;
    for (const Step &step : steps) {
        StepOutcome outcome;
        messages.clear();
        // The count runs on across calls, so only its growth during this call shows that a failure
        // reached it.
        int64_t before = faultsFired();
        outcome.result = step.call();
        outcome.faultMet = faultsFired() > before;
        outcome.messages = messages;
        // The handle is gone after the end, and a failed open gave none.
        outcome.runLost = step.kind != Step::end && runLost();
        outcomes.push_back(outcome);
        // Nothing to call the rest on.
        if (step.kind == Step::open && outcome.result == 0) break;
    }
    messages.clear();
    return outcomes;
}

bool isSqliteText(const std::string &message)
{
    for (int code = 0; code <= SQLITE_WARNING; code++) {
        if (message == sqlite3_errstr(code)) return true;
    }
    // Extended codes share the text of their primary code, but this one has its own and the loop
    // cannot find it.
    return message == sqlite3_errstr(SQLITE_ABORT_ROLLBACK);
}

bool checkOutcomes(const std::vector<Step> &steps, const std::vector<StepOutcome> &outcomes, const std::string &context)
{
    // The whole run is attached to every failed check below, because an earlier call often
    // explains a later result.
    SCOPED_TRACE(context + "\n" + describeOutcomes(steps, outcomes));
    bool lost = false;
    // Counts outcomes, not steps: after a failed open runSteps stops, and the later steps have no
    // outcome.
    for (size_t i = 0; i < outcomes.size(); i++) {
        const Step &step = steps[i];
        const StepOutcome &outcome = outcomes[i];
        SCOPED_TRACE(step.name);
        for (const std::string &message : outcome.messages) {
            EXPECT_TRUE(isSqliteText(message)) << message;
        }
        if (step.kind == Step::end) {
            // A lost run is not ended again: nothing to store, nothing to say.
            if (lost) {
                EXPECT_TRUE(outcome.messages.empty());
            }
            EXPECT_LE(outcome.messages.size(), 2u);
            continue;
        }
        // The call that loses the run still goes through the ordinary checks below, because lost
        // is set only after them; this branch is for the writes that follow.
        if (lost) {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(outcome.messages, std::vector<std::string>{sqlite3_errstr(SQLITE_ABORT)});
            continue;
        }
        if (outcome.result != 0) {
            EXPECT_TRUE(outcome.messages.empty());
        } else {
            EXPECT_EQ(outcome.messages.size(), 1u);
        }
        // Together with the check above, this asks for exactly one message from a call that met a
        // failure.
        if (outcome.faultMet) {
            EXPECT_EQ(outcome.result, 0);
        }
        if (outcome.runLost) {
            // Only a failure can end the run early.
            EXPECT_EQ(outcome.result, 0);
            lost = true;
        }
    }
    return lost;
}

std::string describeOutcomes(const std::vector<Step> &steps, const std::vector<StepOutcome> &outcomes)
{
    std::ostringstream out;
    for (size_t i = 0; i < outcomes.size(); i++) {
        out << "  " << steps[i].name << " -> " << outcomes[i].result << (outcomes[i].faultMet ? " [fault]" : "")
            << (outcomes[i].runLost ? " [run lost]" : "");
        for (const std::string &message : outcomes[i].messages) out << " \"" << message << "\"";
        out << "\n";
    }
    return out.str();
}

Rows dumpFile(const std::string &file, bool maskCreateTime, bool summarizeRowData)
{
    Rows all;
    Rows tables = query(file, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    for (const std::vector<Cell> &table : tables) {
        // This heading row makes a changed name or statement count as a difference, even in a
        // table without rows.
        all.push_back({text("table"), table[0], table[1]});
        const bool summarized = summarizeRowData && table[0].bytes == "row_data";
        // %w doubles any double quote in the name, so it stays one quoted identifier. The text is
        // SQLite's memory and goes back through sqlite3_free.
        char *sql = sqlite3_mprintf(summarized ? "SELECT COUNT(*), MIN(rowid), MAX(rowid), SUM(rowid) FROM \"%w\""
                                               : "SELECT * FROM \"%w\" ORDER BY rowid",
                                    table[0].bytes.c_str());
        Rows rows = query(file, sql);
        sqlite3_free(sql);
        for (std::vector<Cell> &row : rows) {
            // Two runs made at different times can then still compare equal. The size test comes
            // first, because row[1] and row[2] need three columns.
            if (maskCreateTime && table[0].bytes == "meta_data" && row.size() > 2 && row[1] == text("create_time")) {
                row[2] = text("<create_time>");
            }
            all.push_back(row);
        }
    }
    return all;
}

std::string integrityCheck(const std::string &file)
{
    sqlite3 *db = nullptr;
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result = std::string("open: ") + sqlite3_errmsg(db);
    } else {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        while (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            result += reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        }
        // A failed step ends the loop just as the last row does. sqlite3_finalize returns that
        // step's error, and adding its text keeps the result from reading as a plain "ok".
        if (sqlite3_finalize(stmt) != SQLITE_OK) result += std::string(" error: ") + sqlite3_errmsg(db);
    }
    // Also needed after a failed open, which normally still leaves a handle to release.
    sqlite3_close(db);
    return result;
}

std::string firstDifference(const Rows &actual, const Rows &expected)
{
    std::ostringstream out;
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; i++) {
        if (actual[i] == expected[i]) continue;
        out << "row " << i << " differs:";
        for (size_t c = 0; c < std::max(actual[i].size(), expected[i].size()); c++) {
            // A dash stands for a column that only the other row has.
            std::string a = c < actual[i].size() ? describe(actual[i][c]) : "-";
            std::string e = c < expected[i].size() ? describe(expected[i][c]) : "-";
            if (a == e) continue;
            out << " column " << c << " is " << a.substr(0, 80) << ", expected " << e.substr(0, 80) << ";";
        }
        return out.str();
    }
    // Reached only when all the common rows are equal, so common is the index of the first extra
    // row: with 5 rows against 3, that is row 3 of the longer one.
    if (actual.size() != expected.size()) {
        out << actual.size() << " rows, expected " << expected.size();
        const Rows &longer = actual.size() > expected.size() ? actual : expected;
        out << "; first extra row: " << describe(longer[common][0]).substr(0, 80);
        if (longer[common].size() > 1) out << " " << describe(longer[common][1]).substr(0, 80);
    }
    return out.str();
}

void breakTableRoot(const std::string &file, const std::string &table)
{
    long root = std::stol(scalar(file, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'"));
    long pageSize = std::stol(scalar(file, "PRAGMA page_size"));
    std::string bytes = fileBytes(file);
    // Pages count from 1, so with pages of 4096 bytes root 3 starts at 2 * 4096 = 8192. The type
    // is a page's first byte, except on page 1, where the 100-byte file header comes first. 1 is
    // not a valid b-tree page type.
    bytes[(root - 1) * pageSize + (root == 1 ? 100 : 0)] = '\x01';
    writeFileBytes(file, bytes);
}

int descriptorsOpenOn(const std::string &file)
{
    // The links under /proc/self/fd hold resolved absolute paths, so the name must be resolved
    // before comparing. If that fails, wanted is null and the count stays 0.
    char *wanted = realpath(file.c_str(), nullptr);
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(dir)) {
            char target[4096];
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            // The entries . and .. are no links, so readlink fails on them and they are passed
            // over.
            if (length <= 0) continue;
            // readlink adds no terminator; the byte left free above is for this one.
            target[length] = '\0';
            if (wanted != nullptr && strcmp(target, wanted) == 0) count++;
        }
        closedir(dir);
    }
    free(wanted);
    return count;
}

void copyFile(const std::string &from, const std::string &to)
{
    writeFileBytes(to, fileBytes(from));
}

int inChild(const std::function<void()> &body)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // Leaves without the exit handlers and static destructors inherited from the parent. What
        // body changed in memory, messages and failed checks included, is lost; the parent sees
        // the wait status and the files.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace strovtest
