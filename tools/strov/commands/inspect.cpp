/*
 * Describes one dataset on standard output, either as lines for a person or as one JSON object.
 * runInspect opens the file, gather copies columns, labels and extra field names into a Report,
 * and printPlain or printJson writes it out. Metadata entries are not in the Report: both printers
 * read them from the still open file through metaField, so the file must stay open until printing
 * is done. The plain form goes through printLine, which cuts long lines to the output width, while
 * the JSON form is written whole.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/dataset/dataset_rows.h"
#include "tools/strov/dataset/reader_file.h"
#include "tools/strov/dataset/tool_entry.h"
#include "tools/strov/output/output_width.h"
#include "tools/strov/output/text_quoting.h"

namespace strovtool {

namespace {

// Serves both as the size of the label sample and as the row count above which printPlain adds ",
// ...".
const int64_t firstLabelCount = 5;

/* One stored value as strovread hands it out. */
struct Value {
    int storage = 0; // SQLite's storage class: SQLITE_INTEGER ... SQLITE_NULL (0: none)
    std::string bytes;
};

// Copies the bytes by their length, so a NUL byte inside a value survives. A null pointer leaves
// bytes empty, which makes storage the one way to tell NULL from an empty text.
Value metaField(strov_file *file, int64_t entry, int field)
{
    const char *bytes = nullptr;
    size_t length = 0;
    Value value;
    value.storage = strov_meta_field(file, entry, field, &bytes, &length);
    if (bytes) value.bytes.assign(bytes, length);
    return value;
}

/* A value as JSON: numbers as numbers, NULL as null, the rest as strings. */
std::string json(const Value &value)
{
    if (value.storage == SQLITE_NULL || value.storage == 0) return "null";
    if (value.storage == SQLITE_INTEGER) return value.bytes;
    if (value.storage == SQLITE_FLOAT) {
        // JSON has no infinity or NaN, so a float text goes out bare when strtod reads it to its
        // end as a finite number: "2.5" stays 2.5, while "Inf" falls through and becomes a quoted
        // string.
        char *end = nullptr;
        double number = std::strtod(value.bytes.c_str(), &end);
        if (end && *end == '\0' && std::isfinite(number)) return value.bytes;
    }
    return quote(value.bytes);
}

// NULL is left without quotes, which keeps it apart from a stored text "NULL". Unlike json, this
// puts numbers in quotes too.
std::string plain(const Value &value)
{
    return value.storage == SQLITE_NULL ? "NULL" : quote(value.bytes);
}

struct Column {
    int64_t id;
    std::string name;
    std::string kind;
    int64_t type;
    bool hasFormat;
    // Has meaning when hasFormat is true; it has no initial value, so test the flag before reading
    // it.
    int64_t format;
    int64_t bytes;
    bool hasStrings;
    // Filled for every column, but the printers show it when hasStrings is true and a "-" or null
    // otherwise.
    int64_t strings;
};

struct Report {
    // Borrowed from the ReaderFile in runInspect, so a Report must not be used after that object
    // is gone.
    strov_file *file;
    std::string path;
    std::vector<Column> columns;
    bool hasLabels = false;
    // Empty when the labels loaded or there are none. Otherwise the printers show this text in
    // place of the count and the sample.
    std::string labelError;
    // Rows that gave a label, which can be fewer than the rows of the dataset.
    int64_t labelCount = 0;
    std::vector<std::string> firstLabels;
    std::string header;
    // Index 0 holds the col_data names and index 1 the row_data names; the printers rely on this
    // order.
    std::vector<std::string> fields[2];
};

Report gather(strov_file *file, const std::string &path)
{
    Report report;
    report.file = file;
    report.path = path;
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        Column column;
        column.id = strov_column_id(file, k);
        column.name = columnName(file, k);
        column.type = strov_column_type_code(file, k);
        const char *kind = strov_column_type_name(file, k);
        // A type code without a name still shows its number: code 12 would give "unknown(12)".
        column.kind = kind ? kind : "unknown(" + std::to_string(column.type) + ")";
        column.hasFormat = strov_column_format(file, k, &column.format) == 1;
        column.bytes = strov_column_data_size(file, k);
        column.hasStrings = strov_column_has_string_table(file, k) == 1;
        column.strings = strov_column_string_count(file, k);
        report.columns.push_back(column);
    }
    report.hasLabels = strov_has_labels(file) == 1;
    const char *header = strov_label_header(file);
    report.header = header ? header : "";
    if (report.hasLabels) {
        // Labels have to be loaded before strov_label is asked for them. A failure is kept as text
        // instead of ending the run, so the rest of the report is still printed.
        if (strov_load_labels(file) != STROV_OK) {
            report.labelError = strov_last_error(file);
        } else {
            for (int64_t row = 0; row < strov_row_count(file); ++row) {
                size_t length = 0;
                const char *label = strov_label(file, row, &length);
                // A row without a label is passed over and not counted: "a", none, "b" gives a
                // count of 2.
                if (!label) continue;
                ++report.labelCount;
                if (static_cast<int64_t>(report.firstLabels.size()) < firstLabelCount)
                    report.firstLabels.emplace_back(label, length);
            }
        }
    }
    for (int table = 0; table < 2; ++table)
        for (int64_t f = 0; f < strov_extra_field_count(file, table); ++f)
            report.fields[table].push_back(strov_extra_field_name(file, table, f));
    return report;
}

/* Prints one line, cut to the width with "..." at its end when longer
   (counted in characters; the texts are quoted, so every byte is part of
   valid UTF-8). */
void printLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void printLine(const char *format, ...)
{
    // Set at the first call and kept for the later ones, so all lines of a run share one width.
    static const size_t width = outputWidth();
    va_list arguments;
    va_start(arguments, format);
    // The measuring call uses up its argument list, so the call that writes the text needs a copy
    // of its own.
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is for the terminator vsnprintf writes, which lands on the string's own final
    // NUL.
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    // Takes one newline off the end, so callers may pass it or leave it out; the final printf puts
    // it back, also after a cut.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t characters = 0, cut = std::string::npos;
    for (size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them counts each
        // character once, at its first byte, and keeps the cut from splitting one.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // Remembers where the dots would go before knowing whether they are needed. At width 80
        // this is the start of the 78th character; if an 81st turns up, 77 characters and "..."
        // remain, and a line of exactly 80 stays whole.
        if (characters == width - 3) cut = at;
        if (++characters > width) {
            text.resize(cut);
            text += "...";
            break;
        }
    }
    std::printf("%s\n", text.c_str());
}

/* The tool's entry, in a line for what it says of the whole CSV and one for
   each column it records. */
void printToolEntry(strov_file *file, const std::string &where, const Value &value)
{
    ToolEntry entry;
    bool parsed = false;
    try {
        // A NULL is rejected without parsing. An exception from the parser counts as a failed
        // parse, so a bad record is shown as a plain value and the inspection goes on.
        parsed = value.storage != SQLITE_NULL &&
                 parseToolEntry(value.bytes, strov_column_count(file), strov_row_count(file), entry);
    } catch (const std::exception &) {
        parsed = false;
    }
    if (!parsed) {
        printLine("  %s%s = %s  (not the tool's record: not used)", where.c_str(), quote(kToolEntryName).c_str(),
                  plain(value).c_str());
        return;
    }
    printLine("  %s%s: how the CSV wrote its cells, %zu bytes (strov inspect --json gives it whole)", where.c_str(),
              quote(kToolEntryName).c_str(), value.bytes.size());
    // Gathers what applies to the whole CSV, for example "delimiter tab, a byte-order mark". A NUL
    // delimiter adds nothing, and with no parts the line is left out.
    std::string whole;
    if (entry.delimiter == '\t')
        whole = "delimiter tab";
    else if (entry.delimiter != '\0')
        whole = "delimiter " + quote(std::string(1, entry.delimiter));
    if (entry.labelsGenerated) whole += std::string(whole.empty() ? "" : ", ") + "labels made by the import";
    if (entry.byteOrderMark) whole += std::string(whole.empty() ? "" : ", ") + "a byte-order mark";
    if (!whole.empty()) printLine("    %s", whole.c_str());
    // A default CellForms is the yardstick for the true and false texts, so the defaults are not
    // repeated here.
    const CellForms plainForms;
    for (const ColumnRecord &record : entry.columns) {
        const CellForms &forms = record.forms;
        // Lists just what differs from the defaults: two decimals, the missing text NA and one
        // exception give 2 decimals, missing "NA", 1 cell written otherwise.
        std::string what;
        auto add = [&](const std::string &part) { what += (what.empty() ? "" : ", ") + part; };
        if (forms.decimals >= 0) add(std::to_string(forms.decimals) + " decimals");
        if (forms.trueText != plainForms.trueText) add("true " + quote(forms.trueText));
        if (forms.falseText != plainForms.falseText) add("false " + quote(forms.falseText));
        if (!forms.missingText.empty()) add("missing " + quote(forms.missingText));
        if (!forms.rows.empty())
            add(std::to_string(forms.rows.size()) + (forms.rows.size() == 1 ? " cell" : " cells") +
                " written otherwise");
        if (what.empty()) what = "plain forms";
        // Positions are stored from 0 and shown from 1.
        printLine("    column %lld %s: %s", static_cast<long long>(record.position + 1), quote(record.name).c_str(),
                  what.c_str());
    }
}

void printPlain(const Report &report)
{
    strov_file *file = report.file;
    const int version = strov_version(file);
    printLine("file: %s\n", report.path.c_str());
    if (version == 3) {
        int minor = strov_minor_version(file);
        printLine("format: version 3, minor version %s\n", minor < 0 ? "?" : std::to_string(minor).c_str());
    } else {
        printLine("format: version %d\n", version);
    }
    printLine("rows: %lld\n", static_cast<long long>(strov_row_count(file)));
    printLine("columns: %zu\n", report.columns.size());
    if (!report.columns.empty()) {
        // The widths here match those of the rows below; change both together or the table loses
        // its alignment.
        printLine("  %4s  %-14s  %6s  %10s  %7s  %s\n", "id", "kind", "format", "bytes", "strings", "name");
        for (const Column &column : report.columns)
            printLine("  %4lld  %-14s  %6s  %10lld  %7s  %s\n", static_cast<long long>(column.id), column.kind.c_str(),
                      column.hasFormat ? std::to_string(column.format).c_str() : "-",
                      static_cast<long long>(column.bytes),
                      column.hasStrings ? std::to_string(column.strings).c_str() : "-", quote(column.name).c_str());
    }
    if (!report.hasLabels) {
        printLine("row labels: none\n");
    } else if (!report.labelError.empty()) {
        printLine("row labels: unreadable: %s\n", report.labelError.c_str());
    } else {
        printLine("row labels: %lld, header %s\n", static_cast<long long>(report.labelCount),
                  quote(report.header).c_str());
        std::string first;
        for (const std::string &label : report.firstLabels) first += (first.empty() ? "" : ", ") + quote(label);
        if (!report.firstLabels.empty())
            printLine("  first: %s%s\n", first.c_str(), strov_row_count(file) > firstLabelCount ? ", ..." : "");
    }
    const int64_t entries = strov_meta_count(file);
    printLine("metadata: %lld entries\n", static_cast<long long>(entries));
    for (int64_t e = 0; e < entries; ++e) {
        // Version 3 keys entries by table, version 2 by type; the columns of
        // every version end with name and value (version 1: then TEXT).
        std::string where;
        // Walks the fields of an entry. Version 1 has name and value at 0 and 1; a leading key in
        // versions 2 and 3 moves them to 1 and 2, which leaves at on 3 for the aux field of
        // version 3.
        int at = 0;
        if (version == 3 || version == 2) {
            Value key = metaField(file, e, at++);
            where = (version == 3 ? key.bytes : key.storage == SQLITE_NULL ? "NULL" : key.bytes) + " ";
        }
        Value name = metaField(file, e, at++);
        Value value = metaField(file, e, at++);
        // The key carries the space added above, so the compared texts need it too. An entry of
        // the tool's name under another key is printed like any other.
        const bool wholeDataset = version == 1 || where == (version == 3 ? "STROV " : "1 ");
        if (wholeDataset && name.bytes == kToolEntryName) {
            printToolEntry(file, where, value);
            continue;
        }
        std::string aux;
        if (version == 3) {
            Value blob = metaField(file, e, at);
            if (blob.storage != SQLITE_NULL) aux = "  (aux " + quote(blob.bytes) + ")";
        }
        printLine("  %s%s = %s%s\n", where.c_str(), quote(name.bytes).c_str(), plain(value).c_str(), aux.c_str());
    }
    const char *what = version == 3 ? "aux fields" : "column properties";
    std::string list;
    // The table prefix goes inside the quotes: a field "unit" of table 0 reads "col_data.unit" in
    // version 3 and plain "unit" in the others.
    for (int table = 0; table < 2; ++table)
        for (const std::string &field : report.fields[table])
            list += (list.empty() ? "" : ", ") + quote((table == 1     ? "row_data."
                                                        : version == 3 ? "col_data."
                                                                       : "") +
                                                       field);
    printLine("%s: %s\n", what, list.empty() ? "none" : list.c_str());
}

void printJson(const Report &report)
{
    strov_file *file = report.file;
    const int version = strov_version(file);
    std::printf("{\n  \"file\": %s,\n  \"version\": %d,\n", quote(report.path).c_str(), version);
    if (version == 3) {
        int minor = strov_minor_version(file);
        std::printf("  \"minor_version\": %s,\n", minor < 0 ? "null" : std::to_string(minor).c_str());
    }
    std::printf("  \"rows\": %lld,\n  \"columns\": [", static_cast<long long>(strov_row_count(file)));
    for (size_t i = 0; i < report.columns.size(); ++i) {
        const Column &column = report.columns[i];
        // The comma comes before every element but the first, so none is left dangling before the
        // closing bracket.
        std::printf(
            "%s\n    {\"id\": %lld, \"name\": %s, \"kind\": %s, \"type\": %lld, \"format\": %s, \"bytes\": %lld, "
            "\"strings\": %s}",
            i ? "," : "", static_cast<long long>(column.id), quote(column.name).c_str(), quote(column.kind).c_str(),
            static_cast<long long>(column.type), column.hasFormat ? std::to_string(column.format).c_str() : "null",
            static_cast<long long>(column.bytes), column.hasStrings ? std::to_string(column.strings).c_str() : "null");
    }
    std::printf("%s],\n", report.columns.empty() ? "" : "\n  ");
    if (report.hasLabels && report.labelError.empty()) {
        std::printf("  \"row_labels\": {\"header\": %s, \"count\": %lld, \"first\": [", quote(report.header).c_str(),
                    static_cast<long long>(report.labelCount));
        for (size_t i = 0; i < report.firstLabels.size(); ++i)
            std::printf("%s%s", i ? ", " : "", quote(report.firstLabels[i]).c_str());
        std::printf("]},\n");
    } else if (report.hasLabels) {
        std::printf("  \"row_labels\": {\"error\": %s},\n", quote(report.labelError).c_str());
    } else {
        std::printf("  \"row_labels\": null,\n");
    }
    std::printf("  \"metadata\": [");
    const int64_t entries = strov_meta_count(file);
    for (int64_t e = 0; e < entries; ++e) {
        std::printf("%s\n    {", e ? "," : "");
        int at = 0;
        if (version == 3) std::printf("\"table\": %s, ", json(metaField(file, e, at++)).c_str());
        if (version == 2) std::printf("\"type\": %s, ", json(metaField(file, e, at++)).c_str());
        // Read in a statement of its own because C++ does not fix the order in which call
        // arguments are evaluated: two at++ in one printf could swap name and value.
        std::string name = json(metaField(file, e, at++));
        std::printf("\"name\": %s, \"value\": %s", name.c_str(), json(metaField(file, e, at++)).c_str());
        if (version == 3) std::printf(", \"aux\": %s", json(metaField(file, e, at)).c_str());
        std::printf("}");
    }
    std::printf("%s],\n", entries == 0 ? "" : "\n  ");
    std::printf("  \"%s\": [", version == 3 ? "aux_fields" : "properties");
    // Shared by both tables, since they fill one array and the comma must also be right where the
    // second begins.
    bool first = true;
    for (int table = 0; table < 2; ++table)
        for (const std::string &field : report.fields[table]) {
            std::printf("%s{\"table\": \"%s\", \"name\": %s}", first ? "" : ", ", table == 0 ? "col_data" : "row_data",
                        quote(field).c_str());
            first = false;
        }
    std::printf("]\n}\n");
}

} // namespace

// Gives 1 when the file cannot be opened and 0 otherwise; labels that fail to load are part of the
// report and do not change the result. The parameter hides the json function inside this body.
int runInspect(const std::string &path, bool json)
{
    ReaderFile file;
    if (!openReader(path, file, false)) return 1;
    Report report = gather(file.get(), path);
    if (json)
        printJson(report);
    else
        printPlain(report);
    return 0;
}

} // namespace strovtool
