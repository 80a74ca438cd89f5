/*
 * Turns the text cells of one CSV column into the typed arrays of a ColumnValues, either as the
 * kind the request forces or as the first kind that holds. Each kind has a fill routine that walks
 * the rows once and reports the first cell it cannot store. Inference runs these routines one
 * after another on the same values object, clearing it between attempts, while a forced kind gets
 * one attempt and a worded reason when it fails. After a successful fill, findForms goes over the
 * column again to record how the cells were written. Text results keep pointers into the column,
 * so its text must stay in place while they are used.
 */
#include "tools/strov/csv/column_kinds.h"

#include "common/rules/format_kinds.h"
#include "tools/strov/csv/cell_texts.h"
#include "tools/strov/csv/column_forms.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace strovtool {

namespace {

// The numeric rule for a missing cell. Markers from the request match byte for byte and over their
// whole length, so a marker "na" does not cover "NA" or "nan".
bool isMissing(const ColumnRequest &request, const char *text, size_t length)
{
    if (length == 0) return true;
    if (request.defaultMarkers && isDefaultMarker(text, length)) return true;
    if (request.naMarkers)
        for (const std::string &marker : *request.naMarkers)
            if (marker.size() == length && std::memcmp(marker.data(), text, length) == 0) return true;
    return false;
}

/* Each fill function converts straight into the column's array and stops at
   the first cell its kind does not hold (false, with values.badRow), so
   that no cell is parsed twice for a column that holds. */

bool fillBool(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values)
{
    values.kind = Kind::Bool;
    const int64_t bytes = request.bytePerBoolean ? bytesForRows(1, v1::typeBoolBytes, static_cast<int64_t>(rows))
                                                 : bytesForRows(3, v23::typeBool, static_cast<int64_t>(rows));
    // Zeroed first, because the loop writes only true cells; a false one is left as it is.
    values.bytes.assign(static_cast<size_t>(bytes), 0);
    for (size_t row = 0; row < rows; ++row) {
        const char *text = cellText(column, row);
        size_t length = cellLength(column, row);
        if (!isBoolText(text, length)) {
            // Row 0 is also the default of badRow, so the field means something only together with
            // a false result.
            values.badRow = row;
            return false;
        }
        if (!isTrue(text, length)) continue;
        // Bit-packed rows start at the lowest bit: row 10 goes to byte 1 (10 >> 3), bit 2 (10 &
        // 7), which ORs in 4.
        if (request.bytePerBoolean)
            values.bytes[row] = 1;
        else
            values.bytes[row >> 3] |= static_cast<unsigned char>(1u << (row & 7));
    }
    return true;
}

/* Missing cells become the missing-value code. anyValue: some cell is not
   missing. */
template <typename Value, typename Parse>
bool fillNumbers(const CsvColumn &column, size_t rows, const ColumnRequest &request, std::vector<Value> &out,
                 Value missingCode, Parse parse, ColumnValues &values, bool &anyValue)
{
    // Sized up front so that missing cells keep their place: the int cells 1, empty, 3 become 1,
    // the missing code, 3, with missing at 1.
    out.resize(rows);
    anyValue = false;
    values.missing = 0;
    for (size_t row = 0; row < rows; ++row) {
        const char *text = cellText(column, row);
        size_t length = cellLength(column, row);
        if (isMissing(request, text, length)) {
            out[row] = missingCode;
            ++values.missing;
            continue;
        }
        // Parses straight into the slot. A parser must refuse text that yields missingCode itself,
        // or a real value would read back as missing.
        if (!parse(text, length, out[row])) {
            values.badRow = row;
            return false;
        }
        // A column of missing cells only also returns true; this flag is what lets inferKind tell
        // it from a column of numbers.
        anyValue = true;
    }
    return true;
}

bool fillInt(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values, bool &anyValue)
{
    values.kind = Kind::Int;
    return fillNumbers(column, rows, request, values.ints, std::numeric_limits<int32_t>::min(), parseInt, values,
                       anyValue);
}

bool fillDouble(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values,
                bool &anyValue)
{
    values.kind = Kind::Double;
    return fillNumbers(column, rows, request, values.doubles, -std::numeric_limits<double>::infinity(), parseDouble,
                       values, anyValue);
}

/* A text column's missing cell: an empty one, unless it is kept as "",
   and a default marker. */
bool isMissingText(const ColumnRequest &request, const char *text, size_t length)
{
    // Unlike isMissing, this ignores request.naMarkers, so those stay ordinary texts here.
    if (length == 0) return !request.keepEmpty;
    return request.defaultMarkers && isDefaultMarker(text, length);
}

bool fillStr4(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values)
{
    values.kind = Kind::Str4;
    // At most four texts: a linear look-up beats hashing.
    std::string_view seen[4];
    size_t count = 0;
    values.bytes.assign(static_cast<size_t>(bytesForRows(3, v23::typeStr4, static_cast<int64_t>(rows))), 0);
    for (size_t row = 0; row < rows; ++row) {
        const char *text = cellText(column, row);
        std::string_view cell(text, cellLength(column, row));
        if (isMissingText(request, text, cell.size())) {
            values.badRow = row; // Str4 has no missing value
            return false;
        }
        // The code is the text's index in seen, and also in values.strings, since both grow
        // together.
        size_t code = 0;
        while (code < count && seen[code] != cell) ++code;
        if (code == count) {
            if (count == 4) {
                values.badRow = row;
                return false;
            }
            seen[count++] = cell;
            values.strings.push_back(text);
        }
        // Four 2-bit codes share a byte, lowest bits first: code 2 at row 5 goes to byte 1,
        // shifted by 2, and ORs in 8. The OR relies on the zeroed array.
        values.bytes[row >> 2] |= static_cast<unsigned char>(code << (2 * (row & 3)));
    }
    return true;
}

void fillString(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values)
{
    // Codes in order of first appearance, so the table reads like the data.
    values.kind = Kind::String;
    // The keys are views of the column's own text, so no cell is copied.
    std::unordered_map<std::string_view, int32_t> codes;
    values.ints.resize(rows);
    values.missing = 0;
    for (size_t row = 0; row < rows; ++row) {
        const char *text = cellText(column, row);
        const size_t length = cellLength(column, row);
        if (isMissingText(request, text, length)) {
            // Real codes count up from 0, so this negative value cannot be mistaken for one.
            values.ints[row] = std::numeric_limits<int32_t>::min();
            ++values.missing;
            continue;
        }
        // The table's size is the next free code, and emplace leaves a known text's entry alone:
        // b, a, b get 0, 1, 0 and a table of b, a.
        auto inserted = codes.emplace(std::string_view(text, length), static_cast<int32_t>(values.strings.size()));
        if (inserted.second) values.strings.push_back(text);
        values.ints[row] = inserted.first->second;
    }
}

std::string whyNot(const ColumnRequest &request, Kind kind, const char *text, size_t length)
{
    // Empty cells are left out here because they get a wording of their own.
    const bool missing = length > 0 && isMissing(request, text, length);
    switch (kind) {
        case Kind::Bool:
            if (missing) return "is a missing value, and a boolean column has none";
            return length == 0 ? "is empty, and a boolean column has no missing value" : "is not true or false";
        case Kind::Int:
            if (length == 11 && std::memcmp(text, "-2147483648", 11) == 0) return "is the int32 missing-value code";
            return "is not an int32 (a whole number from -2147483647 to 2147483647)";
        case Kind::Double:
            // Tested before the general answer, since such a cell is a well-formed number and "not
            // a finite decimal number" would mislead.
            if (isDecimalNumber(text, length) && isIntegerBeyondDoubles(text, length))
                return "is an integer beyond 2^53, which a double does not hold exactly";
            if (isNegativeInfinity(text, length))
                return "is -inf, which a double column cannot hold: it is the column's missing-value code";
            return "is not a finite decimal number or inf";
        case Kind::Str4:
            if (missing) return "is a missing value, and a str4 column has none";
            if (length == 0) return "is empty, and a str4 column has no missing value";
            return "is a fifth distinct text, and a str4 column holds at most four";
        // fillString accepts every cell, so fillForced never asks for a reason here.
        case Kind::String:
            break;
    }
    return "";
}

bool fillForced(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values)
{
    // Filled in but not consulted: a forced numeric kind accepts a column of missing cells only.
    bool anyValue = false;
    bool held = true;
    switch (request.kind) {
        case Kind::Bool:
            held = fillBool(column, rows, request, values);
            break;
        case Kind::Int:
            held = fillInt(column, rows, request, values, anyValue);
            break;
        case Kind::Double:
            held = fillDouble(column, rows, request, values, anyValue);
            break;
        case Kind::Str4:
            held = fillStr4(column, rows, request, values);
            break;
        case Kind::String:
            fillString(column, rows, request, values);
            break;
    }
    if (!held)
        values.problem =
            whyNot(request, request.kind, cellText(column, values.badRow), cellLength(column, values.badRow));
    return held;
}

} // namespace

// For display: Bool reads "boolean" here, while kindFromName takes "bool".
const char *kindName(Kind kind)
{
    switch (kind) {
        case Kind::Bool:
            return "boolean";
        case Kind::Int:
            return "int32";
        case Kind::Double:
            return "double";
        case Kind::Str4:
            return "str4";
        case Kind::String:
            return "string";
    }
    return "?";
}

// Matches exactly, letter case included, and leaves kind untouched when the name is unknown.
bool kindFromName(const std::string &name, Kind &kind)
{
    static const struct {
        const char *name;
        Kind kind;
    } kNames[] = {{"bool", Kind::Bool},
                  {"int32", Kind::Int},
                  {"double", Kind::Double},
                  {"str4", Kind::Str4},
                  {"string", Kind::String}};
    for (const auto &entry : kNames)
        if (name == entry.name) {
            kind = entry.kind;
            return true;
        }
    return false;
}

namespace {

bool inferKind(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values)
{
    // Without this, fillBool would hold trivially for zero rows and make the column boolean.
    if (rows == 0) return true; // a string column with an empty table
    if (fillBool(column, rows, request, values)) return true;
    // A failed attempt leaves its kind, badRow and partly filled arrays behind; the next one must
    // not inherit them.
    values = ColumnValues();
    bool anyValue = false;
    // With the cells 1 and 2.5 this stops at row 1, and fillDouble starts again from row 0. A
    // column made up only of naMarkers fails on anyValue in both numeric attempts and goes on to
    // the text kinds.
    if (fillInt(column, rows, request, values, anyValue) && anyValue) return true;
    values = ColumnValues();
    if (fillDouble(column, rows, request, values, anyValue) && anyValue) return true;
    values = ColumnValues();
    if (fillStr4(column, rows, request, values)) return true;
    values = ColumnValues();
    fillString(column, rows, request, values);
    return true;
}

} // namespace

bool prepareColumn(const CsvColumn &column, size_t rows, const ColumnRequest &request, ColumnValues &values)
{
    values = ColumnValues();
    // Only a forced kind can fail; badRow and problem are then set and the forms are not looked
    // for.
    if (!(request.forced ? fillForced(column, rows, request, values) : inferKind(column, rows, request, values)))
        return false;
    // Must come last, as it works from the kind and values already stored.
    findForms(column, rows, values);
    return true;
}

} // namespace strovtool
