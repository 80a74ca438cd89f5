#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tools/strov/commands.h"
#include "tools/strov/dataset_file.h"
#include "tools/strov/output_stream.h"

namespace strovtool {

namespace {

int fail(const std::string &message)
{
    std::fprintf(stderr, "strov: %s\n", message.c_str());
    return 1;
}

int32_t int32At(const std::string &data, size_t row)
{
    int32_t value;
    std::memcpy(&value, data.data() + 4 * row, 4);
    return value;
}

void appendNumber(std::string &out, double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.append(text);
    // 3 stays 3.0, so that a column of whole doubles imports as doubles again.
    if (text.find_first_of(".eEin") == std::string_view::npos)
        out += ".0";
}

void appendNumber(std::string &out, float value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.append(text);
    if (text.find_first_of(".eEin") == std::string_view::npos)
        out += ".0";
}

void appendField(std::string &out, const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

struct ExportColumn {
    ColumnInfo info;
    std::string data;
};

/* Appends row's cell of the column; false with error when the file does not
   hold a value a reader can take. */
bool appendCell(std::string &out, int version, const ExportColumn &column, size_t row, std::string &error)
{
    const std::string &data = column.data;
    const long long type = column.info.type;
    const bool isString = version == 1 ? type == 4 : type == 5;
    const bool isStr4 = version == 1 ? type == 5 : type == 21;
    if (version == 1 && type == 0) {
        out += data[row] ? "true" : "false";
    } else if (type == 1) {
        // Version-1 packed words are little-endian, so their bits fall where
        // the bit-packed bytes of later versions put them.
        if (row / 8 >= data.size()) {
            error = "column \"" + column.info.name + "\": the packed booleans end before row " + std::to_string(row + 1);
            return false;
        }
        out += (static_cast<unsigned char>(data[row >> 3]) >> (row & 7)) & 1 ? "true" : "false";
    } else if (type == 2) {
        int32_t value = int32At(data, row);
        if (value != std::numeric_limits<int32_t>::min())
            out += std::to_string(value);
    } else if (type == 3) {
        double value;
        std::memcpy(&value, data.data() + 8 * row, 8);
        if (!(std::isinf(value) && value < 0))
            appendNumber(out, value);
    } else if (version != 1 && type == 4) {
        uint32_t bits;
        std::memcpy(&bits, data.data() + 4 * row, 4);
        if (bits != 0xFF7FFFFFu) {
            float value;
            std::memcpy(&value, &bits, 4);
            appendNumber(out, value);
        }
    } else if (isString || isStr4) {
        int32_t code = isString ? int32At(data, row)
                                : (static_cast<unsigned char>(data[row >> 2]) >> (2 * (row & 3))) & 3;
        if (isStr4 && column.info.stringsStorage == SQLITE_NULL) {
            out += std::to_string(code);  // a Str4 column without a table has only its codes
            return true;
        }
        if (code < 0 || static_cast<size_t>(code) >= column.info.strings.size()) {
            error = "column \"" + column.info.name + "\" row " + std::to_string(row + 1) + ": code " +
                    std::to_string(code) + " is outside its table of " + std::to_string(column.info.strings.size()) +
                    " strings";
            return false;
        }
        appendField(out, column.info.strings[static_cast<size_t>(code)]);
    } else {
        error = "column \"" + column.info.name + "\": unknown type " + std::to_string(type);
        return false;
    }
    return true;
}

}  // namespace

int runExport(const std::string &path, const std::string &output)
{
    OutputTarget target;
    std::string error;
    if (!resolveOutput(output, path, OutputUse::Csv, target, error)) {
        fail(error);
        return 2;
    }
    DatasetFile file;
    if (!openDatasetFile(path, file, error))
        return fail(error);
    std::vector<MetaEntry> entries;
    std::vector<ColumnInfo> infos;
    LabelSummary summary;
    if (!readMetaEntries(file, entries, error) || !readColumns(file, infos, error) ||
        !summarizeLabels(file, summary, error))
        return fail(error);
    const long long rows = datasetRowCount(file, infos, summary);
    std::vector<std::string> labels;
    if (!readLabels(file, -1, labels, error))
        return fail(error);
    if (static_cast<long long>(labels.size()) != rows)
        return fail(path + ": " + std::to_string(labels.size()) + " row labels for " + std::to_string(rows) +
                    " rows (strov verify tells more)");

    std::vector<ExportColumn> columns;
    for (const ColumnInfo &info : infos) {
        ExportColumn column{info, {}};
        if (!readColumnData(file, info.id, column.data, error))
            return fail(error);
        long long expected = expectedDataBytes(file.version, info.type, rows);
        bool packedWords = file.version == 1 && info.type == 1;
        if ((!packedWords && static_cast<long long>(column.data.size()) != expected) ||
            (packedWords && static_cast<long long>(column.data.size()) * 8 < rows))
            return fail(path + ": column \"" + info.name + "\" holds " + std::to_string(column.data.size()) +
                        " bytes, not what " + std::to_string(rows) + " rows need (strov verify tells more)");
        columns.push_back(std::move(column));
    }

    OutputStream out;
    if (!openOutputStream(target, out, error))
        return fail(error);
    std::string line;
    appendField(line, labelHeader(file, entries));
    for (const ExportColumn &column : columns) {
        line += ',';
        appendField(line, column.info.name);
    }
    if (line.empty())
        line = "\"\"";
    line += '\n';
    for (size_t row = 0; row < static_cast<size_t>(rows); ++row) {
        size_t start = line.size();
        appendField(line, labels[row]);
        for (const ExportColumn &column : columns) {
            line += ',';
            if (!appendCell(line, file.version, column, row, error))
                return fail(path + ": " + error);
        }
        // A line with nothing on it would be read as a blank line, not as a
        // row with one empty cell.
        if (line.size() == start)
            line += "\"\"";
        line += '\n';
        if (line.size() > (1 << 20)) {
            if (!writeOutput(out, line.data(), line.size(), error))
                return fail(error);
            line.clear();
        }
    }
    if (!writeOutput(out, line.data(), line.size(), error) || !finishOutput(out, error))
        return fail(error);
    return 0;
}

}  // namespace strovtool
