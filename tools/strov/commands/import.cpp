/*
 * Turns a CSV into a dataset by way of a pending file. Options, output target and library are
 * settled before the input is read, so a mistake there costs no long read. The table is then
 * planned, its labels, columns and tool entry are stored in one run, and the result is read back
 * before it is installed as the output. Cells are freed column by column as they are stored, and
 * the rest of the table goes before the read-back. A failure while storing abandons the run.
 */
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/strov/commands/commands.h"
#include "tools/strov/commands/csv_import.h"
#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/column_preparation.h"
#include "tools/strov/csv/csv_reader.h"
#include "tools/strov/csv/import_options.h"
#include "tools/strov/dataset/import_run.h"
#include "tools/strov/dataset/read_back.h"
#include "tools/strov/messages.h"
#include "tools/strov/output/output_target.h"
#include "tools/strov/output/pending_file.h"
#include "tools/strov/output/progress.h"

namespace strovtool {

namespace {

// The directory is cut off before the dot is looked for, so a dot in a directory's name does no
// harm. Only the last extension goes, and a leading dot is kept: "data/a.b.csv" gives "a.b",
// ".csv" stays ".csv".
std::string defaultName(const std::string &input)
{
    if (input == "-") return "stdin";
    size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// Uses the table up: on success its columns are gone when this returns, so the caller can't read
// them afterwards.
int importTable(const ImportOptions &options, const ImportRules &rules, const OutputTarget &target, ImportRun &run,
                CsvTable &table)
{
    ColumnPlan plan;
    std::string error;
    if (!planColumns(options, rules, table, plan, error)) return fail(error);
    const size_t rows = table.rowCount;

    // These pointers own nothing: they point into the label column's cells or into numbers, which
    // must both stay unchanged until addLabels has run.
    std::vector<const char *> labels(rows);
    std::vector<char> numbers;
    std::string header = "row";
    // A labelIndex equal to the number of columns means that no column holds labels, and the rows
    // are numbered from 1 instead.
    if (plan.labelIndex < table.columns.size()) {
        header = table.columns[plan.labelIndex].name;
        indexCells(table.columns[plan.labelIndex], rows);
        for (size_t row = 0; row < rows; ++row) labels[row] = cellText(table.columns[plan.labelIndex], row);
    } else {
        // Offsets are kept first because numbers may move as it grows, which would leave earlier
        // pointers dangling. Each number ends in a NUL: row 0 starts at 0, row 1 at 2, and row 9,
        // holding "10", at 18, so row 10 starts at 21.
        std::vector<size_t> starts(rows);
        for (size_t row = 0; row < rows; ++row) {
            starts[row] = numbers.size();
            std::string number = std::to_string(row + 1);
            numbers.insert(numbers.end(), number.begin(), number.end());
            numbers.push_back('\0');
        }
        for (size_t row = 0; row < rows; ++row) labels[row] = numbers.data() + starts[row];
    }

    PendingFile pending;
    if (!createPending(target.path, pending, error)) return fail(error);
    std::string name = options.name.empty() ? defaultName(options.input) : options.name;
    if (!startRun(run, pending.path, name, static_cast<int32_t>(rows)))
        return fail("the library could not start " + options.output);

    // Copied because plan is emptied before the count is needed for the last time, in the check of
    // the finished file.
    const size_t dataColumns = plan.dataColumns;
    ToolEntry entry;
    entry.labelsGenerated = plan.labelIndex == table.columns.size();
    entry.delimiter = table.delimiter;
    entry.byteOrderMark = table.byteOrderMark;
    std::vector<ColumnSummary> summary;
    summary.reserve(dataColumns);
    {
        // Columns are inferred and converted on worker threads while this
        // thread hands the labels and then each column, in order, to the
        // library (the library is only ever called from this thread).
        ColumnPreparation preparation(table, plan);

        showLabelsWriting(rows);
        if (!addLabels(run, header.c_str(), labels.data())) {
            abandonRun(run);
            return fail("the row labels were not stored; " + options.output + " was not written");
        }
        for (size_t k = 0; k < dataColumns; ++k) {
            ColumnValues values;
            // k counts the dataset's columns, while dataIndex gives the place in the table; the
            // two can differ, so table.columns must not be indexed with k.
            Prepared prepared = preparation.take(k, values);
            CsvColumn &column = table.columns[plan.dataIndex(k)];
            // The message for a refused cell quotes it from the column's text, which is still
            // there because a column is freed only after it was stored.
            if (prepared != Prepared::Ready) {
                abandonRun(run);
                return fail((prepared == Prepared::OutOfMemory ? "out of memory"
                                                               : refusedCell(options, rules, table, column, values)) +
                            "; " + options.output + " was not written");
            }
            if (!addColumn(run, column.name.c_str(), values)) {
                abandonRun(run);
                return fail("column \"" + column.name + "\" (" + kindName(values.kind) + ") was not stored; " +
                            options.output + " was not written");
            }
            // Only forms that say something are kept: a wide table's plain
            // columns cost nothing here.
            if (!isPlainForms(values.forms))
                entry.columns.push_back({static_cast<int64_t>(k), column.name, std::move(values.forms)});
            // Taken before values is reset below, since the summary is printed long after the
            // column's data has gone.
            summary.push_back({values.kind, static_cast<uint32_t>(values.missing)});
            showColumnsWritten(k + 1, dataColumns);
            // The string table points into the cells: they go only now.
            values = ColumnValues();
            // Swapping with an empty string gives the memory back, where clear() could keep the
            // capacity. The column's name stays, as the summary's names are gathered after the
            // loop.
            std::string().swap(column.text);
            column.starts.reset();
        }
    }
    // What is left of the table goes before the file is read back: a wide
    // table's records would cost as much again as the reader's.
    const char delimiter = table.delimiter;
    const bool delimiterDetected = table.delimiterDetected;
    NameList names;
    if (!options.quiet) {
        // The block is sized first so that it is allocated once: "a" and "bc" need 2 + 3 = 5 bytes
        // with their NULs.
        size_t bytes = 0;
        for (size_t k = 0; k < dataColumns; ++k) bytes += table.columns[plan.dataIndex(k)].name.size() + 1;
        names.bytes.reserve(bytes);
        for (size_t k = 0; k < dataColumns; ++k) names.add(table.columns[plan.dataIndex(k)].name);
    }
    std::vector<CsvColumn>().swap(table.columns);
    std::vector<const char *>().swap(labels);
    std::vector<char>().swap(numbers);
    plan = ColumnPlan();
    std::vector<std::string> shortened;
    // The entry comes after the columns because it holds the forms collected while they were
    // stored. Columns whose forms did not fit are named in shortened.
    if (!addToolEntry(run, toolEntryText(entry, &shortened))) {
        abandonRun(run);
        return fail("the tool's entry was not stored; " + options.output + " was not written");
    }
    // The run has to end before the check, which reads the file back and compares it with the
    // columns and rows expected here.
    endRun(run, options.vacuum);
    endProgress();
    if (!checkCommitted(pending.path, run.version, dataColumns, rows, error))
        return fail(error + "; " + options.output + " was not written");
    // Only a file that passed the check gets this far and is installed as the output.
    if (!installPending(pending, target, error)) return fail(error);
    if (!options.quiet)
        printSummary(delimiter, delimiterDetected, entry.labelsGenerated ? nullptr : &header, names, summary);
    // Printed even with options.quiet, which silences the summary alone.
    printShortened(shortened);
    return 0;
}

} // namespace

int runImport(const ImportOptions &options)
{
    ImportRules rules;
    OutputTarget target;
    std::string error;
    if (!readImportRules(options, rules, error) ||
        !resolveOutput(options.output, options.input, OutputUse::Dataset, target, error))
        return refuse(error);
    // Tested before the library is loaded and the CSV read, so the combination fails at once.
    if (options.vacuum && options.format == 1) return fail("--vacuum: the version-1 library does not compact files");
    // Declared outside the try block so that the handler can still abandon it.
    ImportRun run;
    run.version = options.format;
    LoadedLibrary library;
    if (!loadLibrary(options.format, options.library, library, error) || !resolveRun(library, run, error))
        return fail(error);

    CsvTable table;
    try {
        if (!readTable(options, rules, table, error)) return fail(error);
        return importTable(options, rules, target, run, table);
    } catch (const std::bad_alloc &) {
        // Reached also when memory ran out during the read, before startRun, so abandonRun has to
        // accept a run that was never started. Workers that run out of memory are reported through
        // Prepared::OutOfMemory instead.
        abandonRun(run);
        return fail("out of memory; " + options.output + " was not written");
    }
}

} // namespace strovtool
