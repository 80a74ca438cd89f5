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

template <typename Parse>
bool allNumbers(const CsvColumn &column, size_t rows, Parse parse)
{
    bool anyValue = false;
    for (size_t row = 0; row < rows; ++row) {
        size_t length = cellLength(column, row);
        if (length == 0)
            continue;
        if (!parse(cellText(column, row), length))
            return false;
        anyValue = true;
    }
    return anyValue;
}

size_t distinctTexts(const CsvColumn &column, size_t rows, size_t limit)
{
    std::string_view seen[8];
    size_t count = 0;
    for (size_t row = 0; row < rows; ++row) {
        std::string_view cell(cellText(column, row), cellLength(column, row));
        size_t k = 0;
        while (k < count && seen[k] != cell)
            ++k;
        if (k == count) {
            if (count == limit)
                return limit + 1;
            seen[count++] = cell;
        }
    }
    return count;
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

Kind inferKind(const CsvColumn &column, size_t rows)
{
    if (rows == 0)
        return Kind::String;
    if (allBool(column, rows))
        return Kind::Bool;
    int32_t intValue;
    if (allNumbers(column, rows, [&](const char *t, size_t n) { return parseInt(t, n, intValue); }))
        return Kind::Int;
    double doubleValue;
    if (allNumbers(column, rows, [&](const char *t, size_t n) { return parseDouble(t, n, doubleValue); }))
        return Kind::Double;
    if (distinctTexts(column, rows, 4) <= 4)
        return Kind::Str4;
    return Kind::String;
}

void buildColumn(const CsvColumn &column, size_t rows, Kind kind, bool bytePerBoolean, ColumnValues &values)
{
    values = ColumnValues();
    values.kind = kind;
    switch (kind) {
    case Kind::Bool:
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
    case Kind::Int:
        values.ints.resize(rows);
        for (size_t row = 0; row < rows; ++row)
            if (cellLength(column, row) == 0 || !parseInt(cellText(column, row), cellLength(column, row), values.ints[row]))
                values.ints[row] = std::numeric_limits<int32_t>::min();
        return;
    case Kind::Double:
        values.doubles.resize(rows);
        for (size_t row = 0; row < rows; ++row)
            if (cellLength(column, row) == 0 ||
                !parseDouble(cellText(column, row), cellLength(column, row), values.doubles[row]))
                values.doubles[row] = -std::numeric_limits<double>::infinity();
        return;
    case Kind::Str4:
    case Kind::String: break;
    }

    // Codes in order of first appearance, so the table reads like the data.
    std::unordered_map<std::string_view, int32_t> codes;
    std::vector<int32_t> rowCodes(rows);
    for (size_t row = 0; row < rows; ++row) {
        const char *text = cellText(column, row);
        auto inserted = codes.emplace(std::string_view(text, cellLength(column, row)),
                                      static_cast<int32_t>(values.strings.size()));
        if (inserted.second)
            values.strings.push_back(text);
        rowCodes[row] = inserted.first->second;
    }
    if (kind == Kind::String) {
        values.ints = std::move(rowCodes);
        return;
    }
    values.bytes.assign((rows + 3) / 4, 0);
    for (size_t row = 0; row < rows; ++row)
        values.bytes[row >> 2] |= static_cast<unsigned char>(rowCodes[row] << (2 * (row & 3)));
}

}  // namespace strovtool
