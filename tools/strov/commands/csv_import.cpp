#include "tools/strov/commands/csv_import.h"

#include <cstdio>

#include "tools/strov/messages.h"
#include "tools/strov/output/progress.h"

namespace strovtool {

namespace {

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
    std::string type;
    for (const TypeRule &rule : rules.types)
        if (rule.name == column.name) type = rule.text;
    const char *cell = cellText(column, values.badRow);
    return options.input + ":" + std::to_string(lineOfRow(table, values.badRow)) + ": column \"" + column.name +
           "\": \"" + std::string(cell, cellLength(column, values.badRow)) + "\" " + values.problem + " (--type " +
           type + ")";
}

void printSummary(const CsvTable &table, const ColumnPlan &plan, const std::vector<ColumnSummary> &columns)
{
    if (table.delimiterDetected && table.delimiter != ',') {
        if (table.delimiter == '\t')
            std::fprintf(stderr, "delimiter: tab (detected)\n");
        else
            std::fprintf(stderr, "delimiter: \"%c\" (detected)\n", table.delimiter);
    }
    if (plan.labelIndex < table.columns.size())
        std::fprintf(stderr, "\"%s\": row labels\n", table.columns[plan.labelIndex].name.c_str());
    for (const ColumnSummary &column : columns)
        std::fprintf(stderr, "\"%s\": %s, %zu missing\n", column.name->c_str(), kindName(column.kind), column.missing);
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
