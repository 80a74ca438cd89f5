/*
 * Supports import and append: one function reads the CSV into a table while progress is shown, the
 * others turn results into text for the user. The reader reports back through a callback during
 * the read, and readTable's start and finish calls bracket it. The summary works from the compact
 * name block and per-column records, so it can be printed once the table itself has been freed.
 */
#include "tools/strov/commands/csv_import.h"

#include <cstdio>
#include <cstring>

#include "tools/strov/messages.h"
#include "tools/strov/output/progress.h"

namespace strovtool {

namespace {

// The reader reports rows first, but the progress was started with the file's size, so bytes have
// to be passed as the amount done.
void showRowsRead(size_t rows, uint64_t bytes)
{
    showProgress(bytes, rows);
}

} // namespace

bool readTable(const ImportOptions &options, const ImportRules &rules, CsvTable &table, std::string &error)
{
    startProgress("read", csvFileSize(options.input));
    if (!readCsv(options.input, rules.csv, table, showRowsRead, error)) return false;
    finishProgress(table.rowCount);
    return true;
}

std::string refusedCell(const ImportOptions &options, const ImportRules &rules, const CsvTable &table,
                        const CsvColumn &column, const ColumnValues &values)
{
    // With several rules for the same column the last one's text is quoted; with none it stays
    // empty.
    std::string type;
    for (const TypeRule &rule : rules.types)
        if (rule.name == column.name) type = rule.text;
    const char *cell = cellText(column, values.badRow);
    return options.input + ":" + std::to_string(lineOfRow(table, values.badRow)) + ": column \"" + column.name +
           "\": \"" + std::string(cell, cellLength(column, values.badRow)) + "\" " + values.problem + " (--type " +
           type + ")";
}

void printSummary(char delimiter, bool delimiterDetected, const std::string *labels, const NameList &names,
                  const std::vector<ColumnSummary> &columns)
{
    if (delimiterDetected && delimiter != ',') {
        if (delimiter == '\t')
            std::fprintf(stderr, "delimiter: tab (detected)\n");
        else
            std::fprintf(stderr, "delimiter: \"%c\" (detected)\n", delimiter);
    }
    if (labels) std::fprintf(stderr, "\"%s\": row labels\n", labels->c_str());
    // Names and records are matched by position alone, so both must be filled in the same order.
    // For "a" and "bc" the first step moves two bytes, past the "a" and its NUL.
    const char *name = names.bytes.c_str();
    for (const ColumnSummary &column : columns) {
        std::fprintf(stderr, "\"%s\": %s, %lu missing\n", name, kindName(column.kind),
                     static_cast<unsigned long>(column.missing));
        name += std::strlen(name) + 1;
    }
}

void printShortened(const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        printMessage("column \"" + name +
                     "\": export will not give its cells back byte for byte: how the CSV wrote them takes more than "
                     "the tool's entry holds (" +
                     std::to_string(kToolEntryLimit / 1024) + " KiB), so they come back in their plain form");
}

} // namespace strovtool
