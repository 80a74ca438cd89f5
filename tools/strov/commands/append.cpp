#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/commands/csv_import.h"
#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/column_preparation.h"
#include "tools/strov/csv/import_options.h"
#include "tools/strov/dataset/dataset_rows.h"
#include "tools/strov/dataset/import_run.h"
#include "tools/strov/dataset/journal_rollback.h"
#include "tools/strov/dataset/read_back.h"
#include "tools/strov/dataset/reader_file.h"
#include "tools/strov/dataset/writer_rows.h"
#include "tools/strov/messages.h"
#include "tools/strov/output/progress.h"
#include "tools/strov/signals.h"

namespace strovtool {

namespace {

/* What the dataset holds that the CSV is checked against. */
struct Dataset {
    int version = 0;
    int64_t rows = 0;
    std::set<std::string> names;
    size_t columns = 0;
    struct stat identity {};
};

/* The same file, not changed since: its identity, size and modification
   time. */
bool unchangedSince(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

/* The labels column of the CSV against the dataset's labels, row by row. */
bool labelsMatch(const ImportOptions &options, strov_file *file, const CsvTable &table, const CsvColumn &column,
                 std::string &error)
{
    if (strov_has_labels(file) != 1) {
        error = "--labels " + options.labelColumn + ": " + options.output + " has no row labels to match";
        return false;
    }
    const char *bytes = nullptr;
    const int64_t *offsets = nullptr;
    if (strov_labels(file, &bytes, &offsets, nullptr) != STROV_OK) {
        error = options.output + ": " + strov_last_error(file) + " (strov verify tells more)";
        return false;
    }
    for (size_t row = 0; row < table.rowCount; ++row) {
        std::string_view label(bytes + offsets[row], static_cast<size_t>(offsets[row + 1] - offsets[row] - 1));
        std::string_view cell(cellText(column, row), cellLength(column, row));
        if (label == cell) continue;
        error = options.input + ":" + std::to_string(lineOfRow(table, row)) + ": \"" + std::string(cell) +
                "\" is not the label of row " + std::to_string(row + 1) + " of " + options.output + ", \"" +
                std::string(label) + "\": the rows must come in the dataset's order";
        return false;
    }
    return true;
}

/* Everything the append needs to know before the dataset is touched. */
bool checkAgainst(const ImportOptions &options, const ImportRules &rules, CsvTable &table, ColumnPlan &plan,
                  Dataset &dataset, std::string &error)
{
    ReaderFile file;
    if (!openReader(options.output, file, false, &error)) return false;
    if (stat(options.output.c_str(), &dataset.identity) != 0) {
        error = options.output + ": cannot be looked at";
        return false;
    }
    dataset.version = strov_version(file.get());
    dataset.rows = strov_row_count(file.get());
    dataset.columns = static_cast<size_t>(strov_column_count(file.get()));
    if (dataset.version == 1) {
        error = options.output + " is a version-1 dataset, which its library cannot reopen to append";
        return false;
    }
    if (!strov_column_name_digest(file.get()) || !strov_row_label_digest(file.get())) {
        error = options.output + " holds no name digests (a run that never ended): it cannot be reopened";
        return false;
    }
    for (size_t k = 0; k < dataset.columns; ++k) dataset.names.insert(columnName(file.get(), static_cast<int64_t>(k)));
    // The library reopens with the row count of the labels and sizes every
    // column it is given by it; a file whose columns hold another count (one
    // written without labels) would get columns that disagree with it.
    int64_t writerRows = 0;
    if (!writerRowCount(options.output, dataset.version, writerRows, error)) return false;
    if (writerRows != dataset.rows) {
        error = options.output + " has " + std::to_string(dataset.rows) + " rows but " +
                (strov_has_labels(file.get()) == 1 ? std::to_string(writerRows) + " row labels"
                                                   : std::string("no row labels")) +
                ", and its library reopens it with one row for each label: the columns appended would not fit it";
        return false;
    }
    if (!readTable(options, rules, table, error)) return false;
    endProgress();
    if (static_cast<int64_t>(table.rowCount) != dataset.rows) {
        error = options.input + " has " + std::to_string(table.rowCount) + " rows, " + options.output + " has " +
                std::to_string(dataset.rows) + ": the CSV must have one row for each of the dataset's";
        return false;
    }
    if (!planColumns(options, rules, table, plan, error)) return false;
    if (plan.labelIndex < table.columns.size()) {
        indexCells(table.columns[plan.labelIndex], table.rowCount);
        if (!labelsMatch(options, file.get(), table, table.columns[plan.labelIndex], error)) return false;
    }
    for (size_t k = 0; k < plan.dataColumns; ++k) {
        const std::string &name = table.columns[plan.dataIndex(k)].name;
        if (dataset.names.count(name)) {
            error = "column \"" + name + "\": " + options.output + " already has a column of this name";
            return false;
        }
    }
    return true;
}

/* The run in this process, which version 3 can roll back. False with
   error after rolling it back; a signal before the end rolls it back and
   ends the process by it. One during the end is left pending: the run is
   stored. */
bool appendWithRollback(ImportRun &run, DeferredSignals &signals, const std::string &path,
                        const std::vector<std::string> &names, const std::vector<ColumnValues> &values,
                        const std::string &entry, bool &reopened, std::string &error)
{
    reopened = reopenRun(run, path);
    if (!reopened) {
        error = "the library could not reopen " + path;
        return false;
    }
    for (size_t k = 0; k < names.size(); ++k) {
        const bool stored = addColumn(run, names[k].c_str(), values[k]);
        if (signals.pending()) {
            abandonRun(run);
            endProgress();
            signals.dieIfPending();
        }
        if (!stored) {
            abandonRun(run);
            error = "column \"" + names[k] + "\" (" + kindName(values[k].kind) + ") was not stored";
            return false;
        }
        showColumnsWritten(k + 1, names.size());
    }
    if (!addToolEntry(run, entry) || signals.pending()) {
        abandonRun(run);
        endProgress();
        signals.dieIfPending();
        error = "the tool's entry was not stored";
        return false;
    }
    endReopenedRun(run);
    return true;
}

/* Version 2 has no rollback, and its run is committed only by its end: the
   run goes to a child process, which ends it when every column is stored
   and otherwise exits without ending it, leaving its journal, which this
   process then rolls back. The child dies with this process, so that
   nothing is written after the tool has gone. A signal here kills the child
   and rolls back what it left; when the child had ended its run by then,
   the run is stored and the signal stays pending. */
bool appendInChild(ImportRun &run, DeferredSignals &signals, const std::string &path,
                   const std::vector<std::string> &names, const std::vector<ColumnValues> &values,
                   const std::string &entry, size_t before, size_t rows, bool &reopened, std::string &error)
{
    // The child's exit status: 0 ended, 1 failed after the reopen, 2 not reopened.
    constexpr int kNotReopened = 2;
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        error = "cannot start the run's process";
        return false;
    }
    if (child == 0) {
        signals.restore();
        // Killed when the tool goes, before the tool could have gone unseen.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
        if (!reopenRun(run, path)) _exit(kNotReopened);
        bool stored = true;
        for (size_t k = 0; stored && k < names.size(); ++k) {
            stored = addColumn(run, names[k].c_str(), values[k]);
            if (!stored) printMessage("column \"" + names[k] + "\" (" + kindName(values[k].kind) + ") was not stored");
            if (stored) showColumnsWritten(k + 1, names.size());
        }
        stored = stored && addToolEntry(run, entry);
        if (stored) endReopenedRun(run);
        std::fflush(stderr);
        _exit(stored ? 0 : 1); // without the end, nothing of the run is committed
    }
    int status = 0;
    bool killed = false;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        if (signals.pending() && !killed) {
            kill(child, SIGKILL);
            killed = true;
        }
        usleep(10000);
    }
    bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    reopened = !(WIFEXITED(status) && WEXITSTATUS(status) == kNotReopened);
    if (signals.pending()) {
        // Killed while it ended its run, the child may have committed it:
        // what the file holds once its journal is rolled back tells.
        std::string ignored;
        rollBackJournal(path, ignored);
        ended = checkAppended(path, before, names, rows, ignored);
        if (!ended) {
            endProgress();
            signals.dieIfPending();
        }
    }
    if (!ended) error = reopened ? "the run did not end" : "the library could not reopen " + path;
    return ended;
}

int appendColumns(const ImportOptions &options, const ImportRules &rules, CsvTable &table, const ColumnPlan &plan,
                  const Dataset &dataset)
{
    const std::string &path = options.output;
    std::string error;
    ImportRun run;
    run.version = dataset.version;
    LoadedLibrary library;
    if (!loadLibrary(dataset.version, options.library, library, error) || !resolveRun(library, run, error))
        return fail(error);

    // Every column is ready before the file is touched: a refused cell
    // leaves it as it was.
    std::vector<ColumnValues> values(plan.dataColumns);
    std::vector<std::string> names;
    ToolEntry entry;
    std::vector<ColumnSummary> summary;
    NameList summaryNames;
    {
        ColumnPreparation preparation(table, plan);
        for (size_t k = 0; k < values.size(); ++k) {
            const CsvColumn &column = table.columns[plan.dataIndex(k)];
            Prepared prepared = preparation.take(k, values[k]);
            if (prepared == Prepared::OutOfMemory) throw std::bad_alloc();
            if (prepared == Prepared::Refused)
                return fail(refusedCell(options, rules, table, column, values[k]) + "; " + path + " was not changed");
            names.push_back(column.name);
            summaryNames.add(column.name);
            summary.push_back({values[k].kind, static_cast<uint32_t>(values[k].missing)});
            if (!isPlainForms(values[k].forms))
                entry.columns.push_back(
                    {static_cast<int64_t>(dataset.columns + k), column.name, std::move(values[k].forms)});
        }
    }
    struct stat now;
    if (stat(path.c_str(), &now) != 0 || !unchangedSince(now, dataset.identity))
        return fail(path + " changed while the append read it; " + path + " was not changed");

    std::vector<std::string> shortened;
    const std::string entryText = toolEntryText(entry, &shortened);
    bool reopened = false;
    // Held until the command ends: a signal that comes once the run is
    // stored changes nothing but a note.
    DeferredSignals signals;
    bool appended = run.library->canRollBack()
                        ? appendWithRollback(run, signals, path, names, values, entryText, reopened, error)
                        : appendInChild(run, signals, path, names, values, entryText, dataset.columns, table.rowCount,
                                        reopened, error);
    endProgress();
    if (!reopened) return fail(error + "; " + path + " was not changed");
    if (appended) appended = checkAppended(path, dataset.columns, names, table.rowCount, error);
    if (!appended) {
        // A failed end leaves the journal of its run, hot once the run's
        // connection is gone.
        std::string rollback;
        const int status = rollBackJournal(path, rollback)
                               ? fail(error + "; the run was rolled back, " + path + " is as it was")
                               : fail(error + "; the run could not be rolled back (" + rollback + "): strov recover " +
                                      path + " rolls it back");
        signals.dieIfPending();
        return status;
    }
    signals.ignoreFromNow();
    if (!options.quiet)
        printSummary(table.delimiter, table.delimiterDetected,
                     plan.labelIndex < table.columns.size() ? &table.columns[plan.labelIndex].name : nullptr,
                     summaryNames, summary);
    printShortened(shortened);
    if (signals.pending())
        printMessage(std::string(signalName(signals.pending())) + " came after the run was stored: " + path +
                     " holds the appended columns");
    return 0;
}

} // namespace

int runAppend(const ImportOptions &options)
{
    ImportRules rules;
    std::string error;
    if (!readImportRules(options, rules, error)) return refuse(error);
    CsvTable table;
    ColumnPlan plan;
    Dataset dataset;
    try {
        if (!checkAgainst(options, rules, table, plan, dataset, error))
            return fail(error + "; " + options.output + " was not changed");
        ImportOptions adjusted = options;
        adjusted.format = dataset.version;
        return appendColumns(adjusted, rules, table, plan, dataset);
    } catch (const std::bad_alloc &) {
        return fail("out of memory; " + options.output + " was not changed");
    }
}

} // namespace strovtool
