#include "tools/strov/csv/import_options.h"

#include <algorithm>

#include "tools/strov/csv/delimiters.h"

namespace strovtool {

namespace {

std::vector<std::string> splitCommas(const std::string &list)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

} // namespace

bool readImportRules(const ImportOptions &options, ImportRules &rules, std::string &error)
{
    if (!readDelimiter(options.delimiter, rules.csv.delimiter, error)) return false;
    rules.naMarkers = splitCommas(options.na);
    if (options.keepDefaultNa != "yes" && options.keepDefaultNa != "no") {
        error = "--keep-default-na " + options.keepDefaultNa + ": yes or no";
        return false;
    }
    rules.defaultMarkers = options.keepDefaultNa == "yes";
    for (const std::string &text : options.types) {
        // The kinds hold no '=', so the last one ends the name.
        size_t equals = text.rfind('=');
        Kind kind;
        if (equals == std::string::npos || !kindFromName(text.substr(equals + 1), kind)) {
            error = "--type " + text + ": NAME=KIND, where KIND is bool, int32, double, str4 or string";
            return false;
        }
        std::string name = text.substr(0, equals);
        for (const TypeRule &earlier : rules.types)
            if (earlier.name == name && earlier.kind != kind) {
                error = "--type " + text + ": column \"" + name + "\" already has --type " + earlier.text;
                return false;
            }
        rules.types.push_back({name, kind, text});
    }
    return true;
}

ColumnRequest ColumnPlan::requestFor(size_t k) const
{
    ColumnRequest forK = request;
    auto kind =
        std::lower_bound(kinds.begin(), kinds.end(), k,
                         [](const std::pair<size_t, Kind> &entry, size_t column) { return entry.first < column; });
    if (kind != kinds.end() && kind->first == k) {
        forK.forced = true;
        forK.kind = kind->second;
    }
    return forK;
}

bool planColumns(const ImportOptions &options, const ImportRules &rules, const CsvTable &table, ColumnPlan &plan,
                 std::string &error)
{
    const size_t columns = table.columns.size();
    plan = ColumnPlan();
    // A name twice would give two columns that nothing tells apart, and
    // pandas' renaming (a, a.1) would not give the CSV back. The columns in
    // the order of their names (8 bytes a column, where a table of the
    // names would cost several times the header): of the names that occur
    // more than once, the one whose second column comes first is the one a
    // reading from the left meets first.
    std::vector<size_t> byName(columns);
    for (size_t i = 0; i < columns; ++i) byName[i] = i;
    std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) {
        int order = table.columns[a].name.compare(table.columns[b].name);
        return order != 0 ? order < 0 : a < b;
    });
    size_t first = columns, second = columns;
    for (size_t start = 0, end; start < columns; start = end) {
        const std::string &name = table.columns[byName[start]].name;
        for (end = start + 1; end < columns && table.columns[byName[end]].name == name;) ++end;
        // A group's columns are in column order.
        if (end - start > 1 && byName[start + 1] < second) {
            first = byName[start];
            second = byName[start + 1];
        }
    }
    if (second < columns) {
        error = options.input + ": the header names column \"" + table.columns[second].name + "\" twice, as columns " +
                std::to_string(first + 1) + " and " + std::to_string(second + 1) +
                "; every column needs a name of its own";
        return false;
    }
    std::vector<size_t>().swap(byName);
    plan.labelIndex = columns;
    const std::string labelsOption = "--labels " + (options.labelColumn.empty() ? "\"\"" : options.labelColumn);
    if (options.labelsGiven) {
        // An empty name picks the column with the empty header: the index
        // column that pandas and R write first.
        for (size_t i = 0; i < columns; ++i)
            if (table.columns[i].name == options.labelColumn) plan.labelIndex = i;
        if (plan.labelIndex == columns) {
            error = labelsOption + ": " + options.input + " has no such column";
            return false;
        }
    }
    for (const TypeRule &type : rules.types) {
        bool found = false;
        for (size_t i = 0; i < columns; ++i) found = found || table.columns[i].name == type.name;
        if (!found) {
            error = "--type " + type.text + ": " + options.input + " has no such column";
            return false;
        }
        if (plan.labelIndex < columns && table.columns[plan.labelIndex].name == type.name) {
            error = "--type " + type.text + ": this is the --labels column, whose cells are stored as texts";
            return false;
        }
    }
    plan.dataColumns = plan.labelIndex < columns ? columns - 1 : columns;
    plan.request.naMarkers = &rules.naMarkers;
    plan.request.defaultMarkers = rules.defaultMarkers;
    plan.request.bytePerBoolean = options.format == 1;
    plan.request.keepEmpty = options.keepEmpty;
    for (size_t k = 0; k < plan.dataColumns; ++k) {
        const std::string &name = table.columns[plan.dataIndex(k)].name;
        for (const TypeRule &type : rules.types)
            if (type.name == name) {
                plan.kinds.emplace_back(k, type.kind);
                break;
            }
    }
    return true;
}

} // namespace strovtool
