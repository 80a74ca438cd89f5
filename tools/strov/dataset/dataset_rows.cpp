/*
 * Reads a dataset a block of rows at a time and gives each cell as the text to print, in its
 * recorded form where that form fits the stored values. openRows comes first: it loads the tool's
 * records, picks the columns and drops forms that formsFit refuses. readRows then fills the chosen
 * columns with one block, and cellAt and labelAt take positions counted from the block's start.
 * Blocks may come in any order, but within a block a column's cells must be asked for in ascending
 * order, because exceptionAt only moves forward.
 */
#include "tools/strov/dataset/dataset_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "tools/strov/csv/cell_texts.h"

namespace strovtool {

namespace {

std::string readError(const DatasetRows &rows)
{
    return rows.path + ": " + strov_last_error(rows.file) + " (strov verify tells more)";
}

template <typename T>
T valueAt(const RowColumn &column, int64_t k)
{
    T value;
    // Copied rather than read in place, because values is a plain byte buffer with no T objects in
    // it.
    std::memcpy(&value, column.values.data() + sizeof(T) * static_cast<size_t>(k), sizeof(T));
    return value;
}

// Each string is followed by one extra byte, which the length leaves out: offsets 0 and 4 give a
// length of 3. code must be a real table position, so cellAt tests for the missing code first.
std::string_view tableString(const RowColumn &column, int64_t code)
{
    const int64_t start = column.offsets[code];
    return {column.strings + start, static_cast<size_t>(column.offsets[code + 1] - start - 1)};
}

/* The recorded text of row, when the forms hold one for it. */
bool exceptionAt(RowColumn &column, int64_t row, std::string_view &text)
{
    if (!column.forms) return false;
    const std::vector<int64_t> &rows = column.forms->rows;
    while (column.nextException < rows.size() && rows[column.nextException] < row) ++column.nextException;
    // The cursor stays on a match, so the same row can be asked for again, but a row behind it is
    // lost until readColumnRows sets the cursor anew. With rows 3 and 9, asking for 4 moves on to
    // 9, and 3 is then no longer found.
    if (column.nextException == rows.size() || rows[column.nextException] != row) return false;
    text = column.forms->texts[column.nextException];
    return true;
}

const CellForms &formsOf(const RowColumn &column)
{
    static const CellForms plain;
    return column.forms ? *column.forms : plain;
}

/* Whether the recorded forms describe the stored values: every text of a
   value reads back as that value, every text of a missing cell reads as
   none, as an import would read them. Forms another program wrote are
   checked like any input; a column whose forms do not fit is printed in
   its plain form. Only the rows the forms name are read. */
bool formsFit(strov_file *file, const RowColumn &column, const CellForms &forms)
{
    const CellForms plain;
    const int kind = column.kind;
    bool (*isValue)(std::string_view) = nullptr; // whether a text reads as a value of the kind
    switch (kind) {
        case STROV_KIND_BOOL:
            isValue = textIsAnyBool;
            break;
        case STROV_KIND_INT32:
            isValue = textIsAnyInt;
            break;
        case STROV_KIND_DOUBLE:
            isValue = textIsAnyDouble;
            break;
        case STROV_KIND_STRING:
            isValue = [](std::string_view text) { return !text.empty() && !isDefaultMarker(text.data(), text.size()); };
            break;
        default:
            return isPlainForms(forms); // the import records nothing for these kinds
    }
    if (forms.decimals >= 0 && kind != STROV_KIND_DOUBLE) return false;
    // These two texts serve the whole column, so swapped ones would turn every value round. cellAt
    // never reports a boolean as missing, so a missing text has no place here.
    if (kind == STROV_KIND_BOOL) {
        if (!textIsBool(forms.trueText, true) || !textIsBool(forms.falseText, false) || !forms.missingText.empty())
            return false;
    } else if (forms.trueText != plain.trueText || forms.falseText != plain.falseText) {
        return false;
    }
    // Otherwise a missing cell would come back as a value when the printed text is imported.
    if (isValue(forms.missingText)) return false;
    unsigned char value[8];
    if (column.elementSize > sizeof value || column.elementSize == 0) return false;
    // The rows named are read a range at a time (they are ascending), each
    // range from one named row to the last named one within kRange rows:
    // no row past the last named is read.
    constexpr int64_t kRange = 16384;
    std::vector<unsigned char> range;
    int64_t rangeFirst = 0, rangeCount = 0;
    std::string scratch;
    for (size_t k = 0; k < forms.rows.size(); ++k) {
        const int64_t row = forms.rows[k];
        if (row < rangeFirst || row >= rangeFirst + rangeCount) {
            // With named rows 5, 100 and 20000, the first range is rows 5 to 100 (rangeCount 96),
            // since 20000 is not below 5 + 16384; row 20000 then starts a range of its own.
            size_t last = k;
            while (last + 1 < forms.rows.size() && forms.rows[last + 1] < row + kRange) ++last;
            rangeFirst = row;
            rangeCount = forms.rows[last] - row + 1;
            range.resize(column.elementSize * static_cast<size_t>(rangeCount));
            if (rangeCount <= 0 || strov_read_column_rows(file, column.index, rangeFirst, rangeCount, range.data(),
                                                          range.size()) != STROV_OK)
                return false;
        }
        std::memcpy(value, range.data() + column.elementSize * static_cast<size_t>(row - rangeFirst),
                    column.elementSize);
        const std::string &text = forms.texts[k];
        // A one-cell column without forms, so that cellAt's own test decides what counts as
        // missing; the text it makes is ignored.
        RowColumn one;
        one.kind = kind;
        one.values.assign(value, value + column.elementSize);
        if (cellAt(one, 0, 0, scratch).missing) {
            if (isValue(text)) return false;
            continue;
        }
        int32_t integer;
        double number;
        switch (kind) {
            case STROV_KIND_BOOL:
                if (!textIsBool(text, value[0] != 0)) return false;
                break;
            case STROV_KIND_INT32:
                std::memcpy(&integer, value, sizeof integer);
                if (!textIsInt(text, integer)) return false;
                break;
            case STROV_KIND_DOUBLE:
                std::memcpy(&number, value, sizeof number);
                if (!textIsDouble(text, number)) return false;
                break;
            default:
                return false; // a text is stored as it was written
        }
    }
    return true;
}

} // namespace

std::string columnName(const strov_file *file, int64_t k)
{
    size_t length = 0;
    const char *name = strov_column_name(file, k, &length);
    return std::string(name ? name : "", name ? length : 0);
}

bool addRowColumn(DatasetRows &rows, int64_t k, std::string &error)
{
    strov_file *file = rows.file;
    RowColumn column;
    column.index = k;
    column.name = columnName(file, k);
    column.kind = strov_column_kind(file, k);
    column.elementSize = strov_column_element_size(file, k);
    column.hasStrings = strov_column_has_string_table(file, k) == 1;
    if (column.hasStrings && (column.kind == STROV_KIND_STRING || column.kind == STROV_KIND_STR4)) {
        size_t size = 0;
        if (strov_column_strings(file, k, &column.strings, &size) != 1 ||
            strov_column_string_offsets(file, k, &column.offsets) != STROV_OK) {
            error = readError(rows);
            return false;
        }
    }
    auto record = rows.records.find(k);
    // The name must match as well as the position, or a record made for another column at this
    // place would lend it its forms.
    if (record != rows.records.end() && record->second->name == column.name) column.forms = &record->second->forms;
    if (column.forms && !formsFit(file, column, *column.forms)) column.forms = nullptr;
    rows.columns.push_back(std::move(column));
    return true;
}

bool openRows(strov_file *file, const std::string &path, const std::vector<std::string> *names, DatasetRows &rows,
              std::string &error)
{
    rows.file = file;
    rows.path = path;
    rows.entry = readToolEntries(file);
    // The map points into rows.entry.columns, and so do the columns' forms, so entry must stay
    // unchanged while rows is in use. Of two records with the same position, the later one counts.
    for (const ColumnRecord &record : rows.entry.columns) rows.records[record.position] = &record;
    rows.hasLabels = strov_has_labels(file) == 1;
    const char *header = strov_label_header(file);
    rows.header = header ? header : "";
    std::vector<int64_t> chosen;
    const int64_t count = strov_column_count(file);
    if (!names) {
        for (int64_t k = 0; k < count; ++k) chosen.push_back(k);
    } else {
        // The first column of each name, looked up once each.
        std::unordered_map<std::string, int64_t> byName;
        // emplace keeps an entry that is already there, so the leftmost of equally named columns
        // wins.
        for (int64_t k = 0; k < count; ++k) byName.emplace(columnName(file, k), k);
        for (const std::string &name : *names) {
            auto found = byName.find(name);
            if (found == byName.end()) {
                error = "--columns " + name + ": " + path + " has no such column";
                return false;
            }
            chosen.push_back(found->second);
        }
    }
    for (int64_t k : chosen)
        if (!addRowColumn(rows, k, error)) return false;
    return true;
}

bool readColumnRows(DatasetRows &rows, RowColumn &column, int64_t first, int64_t count, std::string &error)
{
    column.values.resize(column.elementSize * static_cast<size_t>(count));
    if (strov_read_column_rows(rows.file, column.index, first, count, column.values.data(), column.values.size()) !=
        STROV_OK) {
        error = readError(rows);
        return false;
    }
    if (column.forms) {
        const std::vector<int64_t> &exceptions = column.forms->rows;
        // Sets the cursor to the first exception at or after first: with exceptions at 3, 9 and
        // 12, a block from row 10 starts at index 2. This is what lets blocks be read out of
        // order.
        column.nextException =
            static_cast<size_t>(std::lower_bound(exceptions.begin(), exceptions.end(), first) - exceptions.begin());
    }
    return true;
}

bool readRows(DatasetRows &rows, int64_t first, int64_t count, bool withLabels, std::string &error)
{
    rows.first = first;
    rows.count = count;
    for (RowColumn &column : rows.columns)
        if (!readColumnRows(rows, column, first, count, error)) return false;
    // Cleared first, so that pointers from an earlier block are not taken for this one's when
    // labels are absent or not asked for.
    rows.labelBytes = nullptr;
    rows.labelOffsets = nullptr;
    rows.labelNulls = nullptr;
    if (withLabels && rows.hasLabels &&
        strov_label_rows(rows.file, first, count, &rows.labelBytes, &rows.labelOffsets, &rows.labelNulls) != STROV_OK) {
        error = readError(rows);
        return false;
    }
    return true;
}

// The text may view scratch, the string table or the recorded forms, so it must be used before the
// next call with the same scratch. Exceptions are kept by dataset row, which is why first, the
// block's first row, is needed beside k.
Cell cellAt(RowColumn &column, int64_t first, int64_t k, std::string &scratch)
{
    const CellForms &forms = formsOf(column);
    Cell cell;
    cell.number =
        column.kind == STROV_KIND_INT32 || column.kind == STROV_KIND_DOUBLE || column.kind == STROV_KIND_FLOAT32;
    switch (column.kind) {
        case STROV_KIND_INT32:
            cell.missing = valueAt<int32_t>(column, k) == STROV_MISSING_INT32;
            break;
        case STROV_KIND_DOUBLE: {
            const double value = valueAt<double>(column, k);
            // Negative infinity marks a missing double; a NaN does not count as missing here.
            cell.missing = std::isinf(value) && value < 0;
            break;
        }
        case STROV_KIND_FLOAT32:
            cell.missing = valueAt<uint32_t>(column, k) == STROV_MISSING_FLOAT_BITS;
            break;
        case STROV_KIND_STRING:
            cell.missing = valueAt<int32_t>(column, k) == STROV_MISSING_INT32;
            break;
        default:
            break;
    }
    // Comes after the missing test and before any formatting: a recorded text replaces the printed
    // form, yet the caller still learns from cell.missing that there is no value.
    if (exceptionAt(column, first + k, cell.text)) return cell;
    if (cell.missing) {
        cell.text = forms.missingText;
        return cell;
    }
    // The append functions add to what scratch holds, so an earlier cell's text must go.
    scratch.clear();
    switch (column.kind) {
        case STROV_KIND_BOOL:
            cell.text = column.values[static_cast<size_t>(k)] ? forms.trueText : forms.falseText;
            return cell;
        case STROV_KIND_INT32: {
            char buffer[16];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, valueAt<int32_t>(column, k));
            scratch.assign(buffer, result.ptr);
            break;
        }
        case STROV_KIND_DOUBLE: {
            const double value = valueAt<double>(column, k);
            // formsFit reads only the rows with exceptions, so the recorded decimals are tried on
            // each value here.
            appendDouble(scratch, value, forms.decimals);
            // Decimals that do not give the value back (a form another
            // program recorded): the plain form.
            if (forms.decimals >= 0 && !textIsDouble(scratch, value)) {
                scratch.clear();
                appendDouble(scratch, value);
            }
            break;
        }
        case STROV_KIND_FLOAT32:
            appendFloat(scratch, valueAt<float>(column, k));
            break;
        case STROV_KIND_STRING:
            if (column.offsets) {
                cell.text = tableString(column, valueAt<int32_t>(column, k));
                return cell;
            }
            scratch = std::to_string(valueAt<int32_t>(column, k)); // the reader lets no such code through
            break;
        case STROV_KIND_STR4: {
            const unsigned char code = column.values[static_cast<size_t>(k)];
            if (column.strings) {
                cell.text = tableString(column, code);
                return cell;
            }
            scratch = std::to_string(code); // a Str4 column without a table has only its codes
            break;
        }
        default:
            break;
    }
    cell.text = scratch;
    return cell;
}

// Needs a readRows call with labels for the current block. A null label and labels that were not
// read both give an empty view.
std::string_view labelAt(const DatasetRows &rows, int64_t k)
{
    if (!rows.labelOffsets || (rows.labelNulls && rows.labelNulls[k])) return {};
    const int64_t start = rows.labelOffsets[k];
    return {rows.labelBytes + start, static_cast<size_t>(rows.labelOffsets[k + 1] - start - 1)};
}

// Looks only at the block last read, so an answer for the whole dataset takes a call for each
// block. Labels count from 1: with first 100, the block's first label must be 101.
bool labelsAreRowNumbers(const DatasetRows &rows)
{
    if (!rows.entry.labelsGenerated || rows.header != "row") return false;
    char buffer[24];
    for (int64_t k = 0; k < rows.count; ++k) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, rows.first + k + 1);
        if (labelAt(rows, k) != std::string_view(buffer, static_cast<size_t>(result.ptr - buffer))) return false;
    }
    return true;
}

} // namespace strovtool
