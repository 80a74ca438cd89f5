#include "tools/strov/column_kinds.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace strovtool {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* -?(0|[1-9][0-9]*), within 32 bits and not the missing-value code. */
bool parseInt(const char *text, size_t length, int32_t &value)
{
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == length || length - i > 11)
        return false;
    if (text[i] == '0' && length - i > 1)
        return false;
    int64_t magnitude = 0;
    for (size_t k = i; k < length; ++k) {
        if (!isDigit(text[k]))
            return false;
        magnitude = magnitude * 10 + (text[k] - '0');
    }
    int64_t signedValue = i ? -magnitude : magnitude;
    // The smallest int32 is the missing-value code: a cell holding it would
    // come back as an empty cell.
    if (signedValue <= std::numeric_limits<int32_t>::min() || signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

/* The decimal number syntax of JSON: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? */
bool isDecimalNumber(const char *text, size_t length)
{
    size_t i = 0;
    if (i < length && text[i] == '-')
        ++i;
    if (i == length || !isDigit(text[i]))
        return false;
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < length && isDigit(text[i]))
            ++i;
    }
    if (i < length && text[i] == '.') {
        ++i;
        if (i == length || !isDigit(text[i]))
            return false;
        while (i < length && isDigit(text[i]))
            ++i;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == length || !isDigit(text[i]))
            return false;
        while (i < length && isDigit(text[i]))
            ++i;
    }
    return i == length;
}

bool parseDouble(const char *text, size_t length, double &value)
{
    if (!isDecimalNumber(text, length))
        return false;
    auto result = std::from_chars(text, text + length, value);
    // Out of range (overflow or total underflow) is not a number this column
    // can hold exactly enough; such a column stays text.
    return result.ec == std::errc() && result.ptr == text + length && std::isfinite(value);
}

bool isBoolText(const char *text, size_t length)
{
    return (length == 4 && std::memcmp(text, "true", 4) == 0) || (length == 5 && std::memcmp(text, "false", 5) == 0);
}

bool allBool(const CsvColumn &column, size_t rows)
{
    for (size_t row = 0; row < rows; ++row)
        if (!isBoolText(cellText(column, row), cellLength(column, row)))
            return false;
    return true;
}

/* Converts every cell, empty ones to the missing-value code; true when all
   convert and at least one is not empty. */
template <typename Value, typename Parse>
bool convertAll(const CsvColumn &column, size_t rows, std::vector<Value> &out, Value missing, Parse parse)
{
    bool anyValue = false;
    for (size_t row = 0; row < rows; ++row) {
        size_t length = cellLength(column, row);
        if (length == 0) {
            out[row] = missing;
            continue;
        }
        if (!parse(cellText(column, row), length, out[row]))
            return false;
        anyValue = true;
    }
    return anyValue;
}

}  // namespace

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Bool: return "boolean";
    case Kind::Int: return "int32";
    case Kind::Double: return "double";
    case Kind::Str4: return "str4";
    case Kind::String: return "string";
    }
    return "?";
}

void prepareColumn(const CsvColumn &column, size_t rows, bool bytePerBoolean, ColumnValues &values)
{
    values = ColumnValues();
    if (rows == 0)
        return;  // a string column with an empty table
    if (allBool(column, rows)) {
        values.kind = Kind::Bool;
        if (bytePerBoolean) {
            values.bytes.assign(rows, 0);
            for (size_t row = 0; row < rows; ++row)
                values.bytes[row] = cellLength(column, row) == 4;
        } else {
            values.bytes.assign((rows + 7) / 8, 0);
            for (size_t row = 0; row < rows; ++row)
                if (cellLength(column, row) == 4)
                    values.bytes[row >> 3] |= static_cast<unsigned char>(1u << (row & 7));
        }
        return;
    }

    // Each numeric kind is tried by converting straight into its array, so
    // that no cell is parsed twice for a column that holds.
    values.ints.resize(rows);
    if (convertAll(column, rows, values.ints, std::numeric_limits<int32_t>::min(), parseInt)) {
        values.kind = Kind::Int;
        return;
    }
    std::vector<int32_t>().swap(values.ints);
    values.doubles.resize(rows);
    if (convertAll(column, rows, values.doubles, -std::numeric_limits<double>::infinity(), parseDouble)) {
        values.kind = Kind::Double;
        return;
    }
    std::vector<double>().swap(values.doubles);

    // At most four texts: a linear look-up beats hashing.
    std::string_view seen[4];
    size_t count = 0;
    values.bytes.assign((rows + 3) / 4, 0);
    size_t row = 0;
    for (; row < rows; ++row) {
        const char *text = cellText(column, row);
        std::string_view cell(text, cellLength(column, row));
        size_t code = 0;
        while (code < count && seen[code] != cell)
            ++code;
        if (code == count) {
            if (count == 4)
                break;
            seen[count++] = cell;
            values.strings.push_back(text);
        }
        values.bytes[row >> 2] |= static_cast<unsigned char>(code << (2 * (row & 3)));
    }
    if (row == rows) {
        values.kind = Kind::Str4;
        return;
    }
    std::vector<unsigned char>().swap(values.bytes);
    values.strings.clear();

    // Codes in order of first appearance, so the table reads like the data.
    values.kind = Kind::String;
    std::unordered_map<std::string_view, int32_t> codes;
    values.ints.resize(rows);
    for (row = 0; row < rows; ++row) {
        const char *text = cellText(column, row);
        auto inserted = codes.emplace(std::string_view(text, cellLength(column, row)),
                                      static_cast<int32_t>(values.strings.size()));
        if (inserted.second)
            values.strings.push_back(text);
        values.ints[row] = inserted.first->second;
    }
}

}  // namespace strovtool
