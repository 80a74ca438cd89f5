/*
 * Prints a summary of a dataset file, as an aligned text report or as JSON. runInspect opens the
 * file, collects its metadata, columns and row labels into one Report, and hands that to
 * printPlain or printJson, which only read it. Both printers branch on the file version, because
 * some fields are shown for version 2 or 3 alone, and both pass column names and labels through
 * quote. Neither starts until every read has succeeded, so a failed read gives a message on stderr
 * and exit status 1 instead of half a report.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tools/strov/commands.h"
#include "tools/strov/dataset_file.h"

namespace strovtool {

namespace {

// Both the number of labels asked for and the threshold for the ellipsis in the plain report, so
// the two agree.
const long long firstLabelCount = 5;

/* A text as a JSON string (also used for the plain report, so that control
   characters in names cannot garble it). */
std::string quote(const std::string &text)
{
    std::string out = "\"";
    // unsigned char matters: as a signed char, a byte of 0x80 or more would be negative, pass the
    // test for control characters below and be escaped wrongly. As it is, the bytes of UTF-8 text
    // go through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

struct Report {
    // Borrowed, not owned: the DatasetFile must outlive the report.
    const DatasetFile *file;
    long long rows;
    std::vector<ColumnInfo> columns;
    std::vector<MetaEntry> entries;
    LabelSummary labels;
    std::vector<std::string> firstLabels;
    std::string header;
};

std::string kindOf(const Report &report, const ColumnInfo &column)
{
    // An empty name means the type has none in this version; a type 42 without one shows as
    // unknown(42), so the number is not lost.
    std::string kind = columnKindName(report.file->version, column.type);
    return kind.empty() ? "unknown(" + std::to_string(column.type) + ")" : kind;
}

bool hasStringTable(const ColumnInfo &column)
{
    // Goes by the stored value, not by the size of strings, so an empty table reports 0 and a
    // missing one "-" or null.
    return column.stringsStorage != SQLITE_NULL;
}

std::string formatText(const ColumnInfo &column)
{
    return column.formatStorage == SQLITE_NULL ? "-" : std::to_string(column.format);
}

void printPlain(const Report &report)
{
    const DatasetFile &file = *report.file;
    std::printf("file: %s\n", file.path.c_str());
    if (file.version == 3)
        std::printf("format: version 3, minor version %s\n", file.minorVersion.empty() ? "?" : file.minorVersion.c_str());
    else
        std::printf("format: version %d\n", file.version);
    std::printf("rows: %lld\n", report.rows);
    std::printf("columns: %zu\n", report.columns.size());
    if (!report.columns.empty()) {
        std::printf("  %4s  %-14s  %6s  %10s  %7s  %s\n", "id", "kind", "format", "bytes", "strings", "name");
        // The temporaries behind these c_str() calls live until printf returns. The name comes
        // last because its length is not bounded, so it cannot push other columns out of line.
        for (const ColumnInfo &column : report.columns)
            std::printf("  %4lld  %-14s  %6s  %10lld  %7s  %s\n", column.id, kindOf(report, column).c_str(),
                        formatText(column).c_str(), column.dataBytes,
                        hasStringTable(column) ? std::to_string(column.strings.size()).c_str() : "-",
                        quote(column.name).c_str());
    }
    if (!file.hasLabelColumn) {
        std::printf("row labels: none\n");
    } else {
        std::printf("row labels: %lld, header %s\n", report.labels.nonNull, quote(report.header).c_str());
        std::string first;
        for (const std::string &label : report.firstLabels)
            first += (first.empty() ? "" : ", ") + quote(label);
        // A count of 6 adds an ellipsis after the labels, a count of 5 does not.
        if (!report.firstLabels.empty())
            std::printf("  first: %s%s\n", first.c_str(), report.labels.count > firstLabelCount ? ", ..." : "");
    }
    std::printf("metadata: %zu entries\n", report.entries.size());
    for (const MetaEntry &entry : report.entries) {
        std::string where = file.version == 3 ? entry.table + " " : file.version == 2 ? std::to_string(entry.type) + " " : "";
        std::string aux = entry.hasAux ? "  (aux " + quote(entry.aux) + ")" : "";
        std::printf("  %s%s = %s%s\n", where.c_str(), quote(entry.name).c_str(),
                    entry.valueIsNull ? "NULL" : quote(entry.value).c_str(), aux.c_str());
    }
    const char *what = file.version == 3 ? "aux fields" : "column properties";
    std::vector<std::string> fields;
    // Column fields get the col_data. prefix in version 3 only; row fields are always marked
    // row_data., so the two kinds stay apart in one list.
    for (const std::string &field : file.extraColumnFields)
        fields.push_back((file.version == 3 ? "col_data." : "") + field);
    for (const std::string &field : file.extraRowFields)
        fields.push_back("row_data." + field);
    std::string list;
    for (const std::string &field : fields)
        list += (list.empty() ? "" : ", ") + quote(field);
    std::printf("%s: %s\n", what, fields.empty() ? "none" : list.c_str());
}

void printJson(const Report &report)
{
    const DatasetFile &file = *report.file;
    std::printf("{\n  \"file\": %s,\n  \"version\": %d,\n", quote(file.path).c_str(), file.version);
    if (file.version == 3)
        std::printf("  \"minor_version\": %s,\n", quote(file.minorVersion).c_str());
    std::printf("  \"rows\": %lld,\n  \"columns\": [", report.rows);
    for (size_t i = 0; i < report.columns.size(); ++i) {
        const ColumnInfo &column = report.columns[i];
        // Each element writes the comma before itself, so the last one leaves none behind, which
        // JSON would reject.
        std::printf("%s\n    {\"id\": %lld, \"name\": %s, \"kind\": %s, \"type\": %lld, \"format\": %s, \"bytes\": %lld, "
                    "\"strings\": %s}",
                    i ? "," : "", column.id, quote(column.name).c_str(), quote(kindOf(report, column)).c_str(),
                    column.type, column.formatStorage == SQLITE_NULL ? "null" : std::to_string(column.format).c_str(),
                    column.dataBytes,
                    hasStringTable(column) ? std::to_string(column.strings.size()).c_str() : "null");
    }
    // The bracket moves to its own line only after elements; an empty list prints as [].
    std::printf("%s],\n", report.columns.empty() ? "" : "\n  ");
    if (file.hasLabelColumn) {
        std::printf("  \"row_labels\": {\"header\": %s, \"count\": %lld, \"first\": [", quote(report.header).c_str(),
                    report.labels.nonNull);
        for (size_t i = 0; i < report.firstLabels.size(); ++i)
            std::printf("%s%s", i ? ", " : "", quote(report.firstLabels[i]).c_str());
        std::printf("]},\n");
    } else {
        std::printf("  \"row_labels\": null,\n");
    }
    std::printf("  \"metadata\": [");
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const MetaEntry &entry = report.entries[i];
        std::printf("%s\n    {", i ? "," : "");
        if (file.version == 3)
            std::printf("\"table\": %s, ", quote(entry.table).c_str());
        if (file.version == 2)
            std::printf("\"type\": %lld, ", entry.type);
        std::printf("\"name\": %s, \"value\": %s", quote(entry.name).c_str(),
                    entry.valueIsNull ? "null" : quote(entry.value).c_str());
        if (file.version == 3)
            std::printf(", \"aux\": %s", entry.hasAux ? quote(entry.aux).c_str() : "null");
        std::printf("}");
    }
    std::printf("%s],\n", report.entries.empty() ? "" : "\n  ");
    std::printf("  \"%s\": [", file.version == 3 ? "aux_fields" : "properties");
    // Shared by both loops, so a comma also separates the last column field from the first row
    // field, and no leading one appears when there are no column fields.
    bool first = true;
    for (const std::string &field : file.extraColumnFields) {
        std::printf("%s{\"table\": \"col_data\", \"name\": %s}", first ? "" : ", ", quote(field).c_str());
        first = false;
    }
    for (const std::string &field : file.extraRowFields) {
        std::printf("%s{\"table\": \"row_data\", \"name\": %s}", first ? "" : ", ", quote(field).c_str());
        first = false;
    }
    std::printf("]\n}\n");
}

}  // namespace

int runInspect(const std::string &path, bool json)
{
    DatasetFile file;
    std::string error;
    Report report;
    report.file = &file;
    // The order counts: || stops at the first failure, so the readers run only on an opened file
    // and error holds the message of the step that failed.
    if (!openDatasetFile(path, file, error) || !readMetaEntries(file, report.entries, error) ||
        !readColumns(file, report.columns, error) || !summarizeLabels(file, report.labels, error) ||
        !readLabels(file, firstLabelCount, report.firstLabels, error)) {
        std::fprintf(stderr, "strov: %s\n", error.c_str());
        return 1;
    }
    report.rows = datasetRowCount(file, report.columns, report.labels);
    report.header = labelHeader(file, report.entries);
    if (json)
        printJson(report);
    else
        printPlain(report);
    return 0;
}

}  // namespace strovtool
