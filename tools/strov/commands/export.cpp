#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "strovread/strovread.h"
#include "tools/strov/commands/commands.h"
#include "tools/strov/csv/delimiters.h"
#include "tools/strov/dataset/dataset_rows.h"
#include "tools/strov/dataset/reader_file.h"
#include "tools/strov/messages.h"
#include "tools/strov/output/output_stream.h"
#include "tools/strov/output/progress.h"

namespace strovtool {

namespace {

// Rows read and written at a time: the memory a column takes stays small
// whatever the file's size.
constexpr int64_t kRowsAtATime = 16384;

void appendField(std::string &out, std::string_view field, char delimiter)
{
    bool quoted = false;
    for (char c : field)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
            quoted = true;
            break;
        }
    if (!quoted) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool readNumber(const std::string &text, int64_t &number)
{
    if (text.empty() || text.size() > 18) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

/* --rows FIRST:LAST, counted from 1, either end left out for the file's;
   a range past the last row ends there. first and end count from 0. */
bool readRange(const std::string &text, int64_t rows, int64_t &first, int64_t &end, std::string &error)
{
    first = 0;
    end = rows;
    if (text.empty()) return true;
    const size_t colon = text.find(':');
    int64_t from = 1, to = rows;
    bool ok = colon != std::string::npos;
    if (ok && colon > 0) ok = readNumber(text.substr(0, colon), from) && from >= 1;
    if (ok && colon + 1 < text.size()) ok = readNumber(text.substr(colon + 1), to) && to >= from;
    if (!ok) {
        error = "--rows " + text + ": FIRST:LAST, rows counted from 1 (FIRST: or :LAST for the rest)";
        return false;
    }
    first = std::min(from - 1, rows);
    end = std::min(std::max(to, first), rows);
    return true;
}

struct Plan {
    char delimiter = ',';
    bool labels = true;
    int64_t first = 0, end = 0;
};

/* Whether the labels are written: not when asked not to, nor when they are
   the row numbers the import made, which the CSV did not have. */
bool labelsWritten(const ExportOptions &options, DatasetRows &rows, const Plan &plan, std::string &error)
{
    if (options.noLabels || !rows.hasLabels) return false;
    if (!rows.entry.labelsGenerated) return true;
    std::vector<RowColumn> columns;
    columns.swap(rows.columns); // only the labels are looked at here
    bool generated = rows.header == "row", read = true;
    for (int64_t first = plan.first; read && generated && first < plan.end; first += kRowsAtATime) {
        read = readRows(rows, first, std::min(kRowsAtATime, plan.end - first), true, error);
        generated = read && labelsAreRowNumbers(rows);
    }
    columns.swap(rows.columns);
    return !generated; // error tells a failed read
}

int writeCsv(const ExportOptions &options, DatasetRows &rows, const Plan &plan, OutputStream &out)
{
    std::string error;
    std::string line;
    if (rows.entry.byteOrderMark) line = "\xEF\xBB\xBF";
    const char delimiter = plan.delimiter;
    size_t start = line.size();
    if (plan.labels) appendField(line, rows.header, delimiter);
    for (size_t k = 0; k < rows.columns.size(); ++k) {
        if (plan.labels || k > 0) line += delimiter;
        appendField(line, rows.columns[k].name, delimiter);
    }
    // A line with nothing on it would be read as a blank line, not as a row
    // with one empty cell.
    if (line.size() == start) line += "\"\"";
    line += '\n';
    // Lines of progress between lines of the CSV would garble both.
    const bool toTerminal = out.target.kind == OutputKind::StandardOutput && isatty(STDOUT_FILENO) == 1;
    startProgress("written", static_cast<uint64_t>(plan.end - plan.first), toTerminal);
    std::string scratch;
    for (int64_t first = plan.first; first < plan.end; first += kRowsAtATime) {
        const int64_t count = std::min(kRowsAtATime, plan.end - first);
        if (!readRows(rows, first, count, plan.labels, error)) return fail(error);
        for (int64_t k = 0; k < count; ++k) {
            start = line.size();
            if (plan.labels) appendField(line, labelAt(rows, k), delimiter);
            for (size_t c = 0; c < rows.columns.size(); ++c) {
                if (plan.labels || c > 0) line += delimiter;
                Cell cell = cellAt(rows.columns[c], first, k, scratch);
                appendField(line, cell.missing && options.naGiven ? std::string_view(options.na) : cell.text,
                            delimiter);
            }
            // A row of one empty cell is a blank line, as the import reads
            // it in a file of one column.
            line += '\n';
        }
        if (!writeOutput(out, line.data(), line.size(), error)) return fail(error);
        line.clear();
        showProgress(static_cast<uint64_t>(first + count - plan.first),
                     static_cast<uint64_t>(first + count - plan.first));
    }
    if (!writeOutput(out, line.data(), line.size(), error) || !finishOutput(out, error)) return fail(error);
    finishProgress(static_cast<uint64_t>(plan.end - plan.first));
    endProgress();
    return 0;
}

} // namespace

int runExport(const ExportOptions &options)
{
    OutputTarget target;
    std::string error;
    Plan plan;
    char given = '\0';
    if (!readDelimiter(options.delimiter, given, error)) return refuse(error);
    if (given != '\0') plan.delimiter = given;
    if (!resolveOutput(options.output, options.file, OutputUse::Csv, target, error)) return refuse(error);
    ReaderFile file;
    if (!openReader(options.file, file, false)) return 1;
    if (!readRange(options.rows, strov_row_count(file.get()), plan.first, plan.end, error)) return refuse(error);
    DatasetRows rows;
    if (!openRows(file.get(), options.file, options.columnsGiven ? &options.columns : nullptr, rows, error))
        return options.columnsGiven && error.rfind("--columns", 0) == 0 ? refuse(error) : fail(error);
    if (options.delimiter.empty() && rows.entry.delimiter != '\0') plan.delimiter = rows.entry.delimiter;
    plan.labels = labelsWritten(options, rows, plan, error);
    if (!error.empty()) return fail(error);

    OutputStream out;
    if (!openOutputStream(target, out, error)) return fail(error);
    return writeCsv(options, rows, plan, out);
}

} // namespace strovtool
