#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "strovread/strovread.h"
#include "tools/strov/commands.h"
#include "tools/strov/output_stream.h"
#include "tools/strov/reader_file.h"

namespace strovtool {

namespace {

int fail(const std::string &message)
{
    std::fprintf(stderr, "strov: %s\n", message.c_str());
    return 1;
}

/* Shortest text that reads back as the same double or float. */
template <typename Number>
void appendNumber(std::string &out, Number value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.append(text);
    // 3 stays 3.0, so that a column of whole doubles imports as doubles again.
    if (text.find_first_of(".eEin") == std::string_view::npos) out += ".0";
}

void appendField(std::string &out, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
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

/* A column as strovread decodes it: bytes per row by kind, codes checked
   against the string table, which stays in the reader (a copy of each
   string would cost far more than the table when its strings are short). */
struct ExportColumn {
    std::string name;
    int kind = 0;
    const strov_file *file = nullptr;
    int64_t index = 0;
    bool hasStrings = false;
    std::vector<unsigned char> values;
};

std::string_view tableString(const ExportColumn &column, int64_t code)
{
    size_t length = 0;
    const char *text = strov_column_string(column.file, column.index, code, &length);
    return {text ? text : "", length};
}

template <typename T>
T valueAt(const ExportColumn &column, size_t row)
{
    T value;
    std::memcpy(&value, column.values.data() + sizeof(T) * row, sizeof(T));
    return value;
}

/* Appends row's cell of the column; missing values give an empty cell. */
void appendCell(std::string &out, const ExportColumn &column, size_t row)
{
    switch (column.kind) {
        case STROV_KIND_BOOL:
            out += column.values[row] ? "true" : "false";
            break;
        case STROV_KIND_INT32: {
            int32_t value = valueAt<int32_t>(column, row);
            if (value != STROV_MISSING_INT32) out += std::to_string(value);
            break;
        }
        case STROV_KIND_DOUBLE: {
            double value = valueAt<double>(column, row);
            if (!(std::isinf(value) && value < 0)) appendNumber(out, value);
            break;
        }
        case STROV_KIND_FLOAT32: {
            uint32_t bits = valueAt<uint32_t>(column, row);
            if (bits != STROV_MISSING_FLOAT_BITS) appendNumber(out, valueAt<float>(column, row));
            break;
        }
        case STROV_KIND_STRING: {
            int32_t code = valueAt<int32_t>(column, row);
            if (code != STROV_MISSING_INT32) appendField(out, tableString(column, code));
            break;
        }
        case STROV_KIND_STR4:
            if (!column.hasStrings)
                out += std::to_string(column.values[row]); // a Str4 column without a table has only its codes
            else
                appendField(out, tableString(column, column.values[row]));
    }
}

/* What the CSV holds: a label column first when the file has labels (a
   file may be written without them). */
struct ExportTable {
    bool hasLabels = false;
    std::string header;
    std::vector<std::string> labels;
    std::vector<ExportColumn> columns;
    size_t rows = 0;
};

/* Everything the CSV needs, read and checked before the output is touched. */
bool readDataset(strov_file *file, const std::string &path, ExportTable &table, std::string &error)
{
    const int64_t rows = strov_row_count(file);
    table.rows = static_cast<size_t>(rows);
    if (strov_load_labels(file) != STROV_OK) {
        error = std::string(strov_last_error(file)) + " (strov verify tells more)";
        return false;
    }
    table.hasLabels = strov_has_labels(file) == 1;
    std::vector<std::string> &labels = table.labels;
    if (table.hasLabels) {
        for (int64_t row = 0; row < rows; ++row) {
            size_t length = 0;
            const char *label = strov_label(file, row, &length);
            labels.emplace_back(label ? label : "", label ? length : 0);
        }
    }
    if (table.hasLabels && static_cast<int64_t>(labels.size()) != rows) {
        error = path + ": " + std::to_string(labels.size()) + " row labels for " + std::to_string(rows) +
                " rows (strov verify tells more)";
        return false;
    }
    const char *headerText = strov_label_header(file);
    table.header = headerText ? headerText : "";
    for (int64_t k = 0; k < strov_column_count(file); ++k) {
        ExportColumn column;
        size_t length = 0;
        const char *name = strov_column_name(file, k, &length);
        column.name.assign(name, length);
        column.kind = strov_column_kind(file, k);
        column.file = file;
        column.index = k;
        column.hasStrings = strov_column_has_string_table(file, k) == 1;
        column.values.resize(strov_column_decoded_size(file, k));
        if (strov_read_column(file, k, column.values.data(), column.values.size()) != STROV_OK) {
            error = path + ": " + strov_last_error(file) + " (strov verify tells more)";
            return false;
        }
        table.columns.push_back(std::move(column));
    }
    return true;
}

} // namespace

int runExport(const std::string &path, const std::string &output)
{
    OutputTarget target;
    std::string error;
    if (!resolveOutput(output, path, OutputUse::Csv, target, error)) {
        fail(error);
        return 2;
    }
    ReaderFile file;
    if (!openReader(path, file, false)) return 1;
    ExportTable table;
    if (!readDataset(file.get(), path, table, error)) return fail(error);

    OutputStream out;
    if (!openOutputStream(target, out, error)) return fail(error);
    std::string line;
    if (table.hasLabels) appendField(line, table.header);
    for (size_t k = 0; k < table.columns.size(); ++k) {
        if (table.hasLabels || k > 0) line += ',';
        appendField(line, table.columns[k].name);
    }
    if (line.empty()) line = "\"\"";
    line += '\n';
    for (size_t row = 0; row < table.rows; ++row) {
        size_t start = line.size();
        if (table.hasLabels) appendField(line, table.labels[row]);
        for (size_t k = 0; k < table.columns.size(); ++k) {
            if (table.hasLabels || k > 0) line += ',';
            appendCell(line, table.columns[k], row);
        }
        // A line with nothing on it would be read as a blank line, not as a
        // row with one empty cell.
        if (line.size() == start) line += "\"\"";
        line += '\n';
        if (line.size() > (1 << 20)) {
            if (!writeOutput(out, line.data(), line.size(), error)) return fail(error);
            line.clear();
        }
    }
    if (!writeOutput(out, line.data(), line.size(), error) || !finishOutput(out, error)) return fail(error);
    return 0;
}

} // namespace strovtool
