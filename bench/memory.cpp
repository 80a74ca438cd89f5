/* Peak memory of one int column, each contender in a fresh child process so
   that nothing of the parent counts, against a child that only holds the
   host's array. */

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/direct_sqlite.h"
#include "bench/scenarios.h"

namespace {

/* Peak resident KiB of the child, or -1. */
long runChild(Context &context, const std::string &contender, int32_t n);

} // namespace

// Gives the other scenario files access to runChild, which is local to this file.
long childPeak(Context &context, const std::string &contender, int32_t n)
{
    return runChild(context, contender, n);
}

namespace {

long runChild(Context &context, const std::string &contender, int32_t n)
{
    std::string count = std::to_string(n);
    // Writes out pending output before the fork, so the child does not inherit a copy of it.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        const char *argv[] = {context.selfPath.c_str(),  "--memory-child", contender.c_str(), count.c_str(), "--dir",
                              context.directory.c_str(), nullptr};
        execv(context.selfPath.c_str(), const_cast<char *const *>(argv));
        // Reached only when execv fails. The non-zero status makes the parent return -1, and _exit
        // skips the exit handlers and buffers copied from the parent.
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    rusage usage;
    // wait4 reports the usage of this one child, so an earlier, larger child cannot hide its peak.
    // A child ended by a signal counts as failed.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

/* The row of a child's peak against the host child's (both in KiB), its
   ratio the extra bytes over columnBytes. */
Row peakRow(const char *scenario, int32_t n, long peak, long host, double columnBytes)
{
    // Peaks are in KiB, so the difference is scaled to bytes. For 50000000 ints, 200000000 bytes,
    // an extra 20480 KiB is 20971520 bytes, a ratio of about 0.105.
    double extra = static_cast<double>(peak - host) * 1024.0;
    char text[128];
    snprintf(text, sizeof text, "%.0f MiB peak, %.0f MiB over the host's %.0f MiB", peak / 1024.0,
             extra / (1024.0 * 1024.0), host / 1024.0);
    Row row;
    row.scenario = scenario;
    row.baseline = "host's own array";
    row.n = n;
    row.ratio = extra / columnBytes;
    row.memory = text;
    return row;
}

/* The goal line: version 3's extra peak over a 5e7 int column, --quick
   included (reusing the run above when it was at that size). */
void addVersion3PeakGoal(Context &context, int32_t measured, long measuredHost, long measuredPeak)
{
    const int32_t n = 50000000;
    if (!context.v3Missing.empty()) return;
    // A measured peak of -1 from a failed child is reused as well and is caught by the check
    // below.
    long host = measured == n ? measuredHost : runChild(context, "host", n);
    long peak = measured == n ? measuredPeak : runChild(context, "v3", n);
    if (host < 0 || peak < 0) {
        context.notes.push_back("memory: the 5e7 children failed");
        return;
    }
    Row row = peakRow("v3 addIntColumn peak memory (goal)", n, peak, host, 4.0 * n);
    row.goal = "extra <= 0.10 x column";
    row.met = row.ratio <= 0.10;
    row.ratioName = "v3_int_column_extra_peak";
    context.rows.push_back(row);
}

} // namespace

// Runs inside the child process. Its exit status tells runChild whether the peak can be used, so
// failures return non-zero.
int memoryChild(Context &context, const std::string &contender, int32_t n)
{
    if (contender.compare(0, 6, "whole-") == 0) return wholeDatasetChild(context, contender);
    std::vector<int32_t> values(static_cast<size_t>(n));
    // Done for every contender that gets here, "host" included. Writing the values makes their
    // pages resident, so the array weighs the same in each peak and cancels out in the difference.
    for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i * 7;
    std::string path = temporaryPath(context, "memory-" + contender + ".db");
    try {
        // "host" matches neither branch and writes nothing, which leaves the array alone as the
        // figure to subtract.
        if (contender == "v3" || contender == "v2") {
            const hostkit::Writer &v = *(contender == "v3" ? context.v3 : context.v2);
            void *ds = v.startDataset(path.c_str(), "bench", n, benchErrorCallback);
            require(ds != nullptr, "startDataset");
            require(v.addIntColumn(ds, "column", values.data()) == 1, "addIntColumn");
            v.endDataset(ds, false);
        } else if (contender == "sqlite" || contender == "sqlite-v2") {
            /* sqlite-v2: with version 2's pragmas, its 20000-page cache */
            sqlite3 *db = openDirect(path, contender == "sqlite" ? 3 : 2);
            execDirect(db, "BEGIN;");
            // Both SQLite contenders write version 3's table; only the version given to openDirect
            // differs.
            execDirect(db, colDataSchema(3));
            sqlite3_stmt *s = prepareDirect(db, insertColumnText(3));
            sqlite3_bind_text(s, 1, "column", -1, SQLITE_STATIC);
            sqlite3_bind_int(s, 2, 2);
            sqlite3_bind_int(s, 3, 0);
            // SQLITE_STATIC keeps SQLite from taking its own copy of the column, which would add
            // its full size to the peak.
            sqlite3_bind_blob64(s, 4, values.data(), values.size() * 4, SQLITE_STATIC);
            stepDirect(db, s);
            sqlite3_finalize(s);
            execDirect(db, "END;");
            closeDirect(db);
        }
    } catch (const Failure &f) {
        fprintf(stderr, "memory child %s: %s\n", contender.c_str(), f.what());
        removeFile(path);
        return 1;
    }
    removeFile(path);
    return 0;
}

void runMemoryScenario(Context &context)
{
    // main has already refused an empty list of sizes, so front() has an element.
    int32_t n = context.quick ? context.sizes.front() : 50000000;
    long host = runChild(context, "host", n);
    // Without the host figure no extra can be worked out, so the goal line is dropped too.
    if (host < 0) {
        context.notes.push_back("memory: the host-array child failed");
        return;
    }
    double columnBytes = 4.0 * n;
    // The fixed 32 MiB leaves room for costs that do not grow with the column. For 1000000 ints
    // the allowance is 4400000 + 33554432 = 37954432 bytes.
    double allowance = 1.1 * columnBytes + 32.0 * 1024 * 1024;
    struct Entry {
        const char *contender;
        const char *scenario;
        bool available;
    };
    const Entry entries[] = {
        {"v3", "v3 addIntColumn peak memory", context.v3Missing.empty()},
        {"v2", "v2 addIntColumn peak memory", context.v2Missing.empty()},
        {"sqlite", "SQLite direct insert peak memory", true},
        {"sqlite-v2", "SQLite direct insert, version 2's pragmas, peak memory", true},
    };
    long version3Peak = -1;
    for (const Entry &e : entries) {
        if (!e.available) continue;
        long peak = runChild(context, e.contender, n);
        // Kept even when it is -1, so that the goal line also learns of the failure.
        if (strcmp(e.contender, "v3") == 0) version3Peak = peak;
        if (peak < 0) {
            context.notes.push_back(std::string("memory: the ") + e.contender + " child failed");
            continue;
        }
        Row row = peakRow(e.scenario, n, peak, host, columnBytes);
        row.goal = "extra <= 1.1 x column + 32 MiB";
        // Judged by the allowance and not by the printed ratio: at 1000000 ints, an extra of
        // 30000000 bytes shows as 7.5 and is still met.
        row.met = static_cast<double>(peak - host) * 1024.0 <= allowance;
        row.ratioName = std::string("memory_") + e.contender + "_int_" + shortCount(n) + "_extra_vs_column";
        context.rows.push_back(row);
    }
    addVersion3PeakGoal(context, n, host, version3Peak);
}
