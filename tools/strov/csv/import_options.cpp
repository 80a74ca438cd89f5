#include "tools/strov/csv/import_options.h"

#include <unordered_map>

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

bool planColumns(const ImportOptions &options, const ImportRules &rules, const CsvTable &table, ColumnPlan &plan,
                 std::string &error)
{
    const size_t columns = table.columns.size();
    plan = ColumnPlan();
    // A name twice would give two columns that nothing tells apart, and
    // pandas' renaming (a, a.1) would not give the CSV back.
    std::unordered_map<std::string, size_t> positions;
    for (size_t i = 0; i < columns; ++i) {
        auto inserted = positions.emplace(table.columns[i].name, i);
        if (inserted.second) continue;
        error = options.input + ": the header names column \"" + table.columns[i].name + "\" twice, as columns " +
                std::to_string(inserted.first->second + 1) + " and " + std::to_string(i + 1) +
                "; every column needs a name of its own";
        return false;
    }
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
    for (size_t i = 0; i < columns; ++i) {
        if (i == plan.labelIndex) continue;
        ColumnRequest request;
        request.naMarkers = &rules.naMarkers;
        request.defaultMarkers = rules.defaultMarkers;
        request.bytePerBoolean = options.format == 1;
        request.keepEmpty = options.keepEmpty;
        for (const TypeRule &type : rules.types)
            if (type.name == table.columns[i].name) {
                request.forced = true;
                request.kind = type.kind;
            }
        plan.dataIndexes.push_back(i);
        plan.requests.push_back(request);
    }
    return true;
}

} // namespace strovtool
