#include "tools/strov/csv/column_forms.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace strovtool {

namespace {

/* Texts by how often they appear, the first seen winning a tie; a column
   has few distinct spellings, so a list does. */
struct TextCounts {
    std::vector<std::pair<std::string_view, size_t>> counts;

    void add(std::string_view text)
    {
        for (auto &entry : counts)
            if (entry.first == text) {
                ++entry.second;
                return;
            }
        counts.emplace_back(text, 1);
    }
    std::string_view mostCommon(std::string_view none) const
    {
        const std::pair<std::string_view, size_t> *best = nullptr;
        for (const auto &entry : counts)
            if (!best || entry.second > best->second) best = &entry;
        return best ? best->first : none;
    }
};

std::string_view cellOf(const CsvColumn &column, size_t row)
{
    return {cellText(column, row), cellLength(column, row)};
}

void addException(CellForms &forms, size_t row, std::string_view text)
{
    forms.rows.push_back(static_cast<int64_t>(row));
    forms.texts.emplace_back(text);
}

bool isTrueText(std::string_view text)
{
    return text.size() == 4 && strncasecmp(text.data(), "true", 4) == 0;
}

void findBoolForms(const CsvColumn &column, size_t rows, CellForms &forms)
{
    TextCounts trues, falses;
    for (size_t row = 0; row < rows; ++row) {
        std::string_view text = cellOf(column, row);
        (isTrueText(text) ? trues : falses).add(text);
    }
    forms.trueText = std::string(trues.mostCommon("true"));
    forms.falseText = std::string(falses.mostCommon("false"));
    for (size_t row = 0; row < rows; ++row) {
        std::string_view text = cellOf(column, row);
        if (text != (isTrueText(text) ? forms.trueText : forms.falseText)) addException(forms, row, text);
    }
}

/* The missing cells' most common text, the others as exceptions (merged
   into forms.rows in order by the caller's single pass). */
template <typename IsMissing>
void findMissingText(const CsvColumn &column, size_t rows, IsMissing isMissing, CellForms &forms)
{
    TextCounts texts;
    for (size_t row = 0; row < rows; ++row)
        if (isMissing(row)) texts.add(cellOf(column, row));
    forms.missingText = std::string(texts.mostCommon(""));
}

void findIntForms(const CsvColumn &column, size_t rows, const std::vector<int32_t> &ints, CellForms &forms)
{
    const int32_t missing = std::numeric_limits<int32_t>::min();
    findMissingText(
        column, rows, [&](size_t row) { return ints[row] == missing; }, forms);
    char buffer[16];
    for (size_t row = 0; row < rows; ++row) {
        std::string_view text = cellOf(column, row);
        if (ints[row] == missing) {
            if (text != forms.missingText) addException(forms, row, text);
            continue;
        }
        auto result = std::to_chars(buffer, buffer + sizeof buffer, ints[row]);
        if (text != std::string_view(buffer, static_cast<size_t>(result.ptr - buffer))) addException(forms, row, text);
    }
}

constexpr unsigned char kNoDecimals = 0xFF; // no fixed form gives the cell

/* The decimals of a plain decimal text ("2.50": 2, "7": 0), or kNoDecimals
   for one with an exponent or too many. */
unsigned char decimalsOf(std::string_view text)
{
    if (text.find_first_of("eE") != std::string_view::npos) return kNoDecimals;
    size_t point = text.find('.');
    size_t decimals = point == std::string_view::npos ? 0 : text.size() - point - 1;
    return decimals > static_cast<size_t>(kMostDecimals) ? kNoDecimals : static_cast<unsigned char>(decimals);
}

void findDoubleForms(const CsvColumn &column, size_t rows, const std::vector<double> &doubles, CellForms &forms)
{
    const auto isMissing = [&](size_t row) { return std::isinf(doubles[row]) && doubles[row] < 0; };
    findMissingText(column, rows, isMissing, forms);
    // Per cell: whether the default form gives it, and the decimals of the
    // fixed form that gives it.
    std::vector<unsigned char> byDefault(rows, 0), fixed(rows, kNoDecimals);
    size_t defaultCount = 0;
    std::vector<size_t> fixedCounts(kMostDecimals + 1, 0);
    std::string printed;
    for (size_t row = 0; row < rows; ++row) {
        if (isMissing(row)) continue;
        std::string_view text = cellOf(column, row);
        printed.clear();
        appendDouble(printed, doubles[row]);
        byDefault[row] = printed == text;
        defaultCount += byDefault[row];
        unsigned char decimals = decimalsOf(text);
        if (decimals == kNoDecimals) continue;
        // The shortest form with d decimals is the value rounded to d
        // decimals, unless it ends in a zero the shortest form drops.
        bool gives = byDefault[row] && (decimals == 0 || text.back() != '0');
        if (!gives) {
            printed.clear();
            appendDouble(printed, doubles[row], decimals);
            gives = printed == text;
        }
        if (gives) {
            fixed[row] = decimals;
            ++fixedCounts[decimals];
        }
    }
    int best = 0;
    for (int d = 1; d <= kMostDecimals; ++d)
        if (fixedCounts[d] > fixedCounts[best]) best = d;
    if (fixedCounts[best] > defaultCount) forms.decimals = best;
    for (size_t row = 0; row < rows; ++row) {
        std::string_view text = cellOf(column, row);
        const bool given = isMissing(row)       ? text == forms.missingText
                           : forms.decimals < 0 ? byDefault[row] != 0
                                                : fixed[row] == forms.decimals;
        if (!given) addException(forms, row, text);
    }
}

/* The texts are stored as they are; a missing cell may have been empty or
   a marker. */
void findStringForms(const CsvColumn &column, size_t rows, const std::vector<int32_t> &codes, CellForms &forms)
{
    const int32_t missing = std::numeric_limits<int32_t>::min();
    findMissingText(
        column, rows, [&](size_t row) { return codes[row] == missing; }, forms);
    for (size_t row = 0; row < rows; ++row)
        if (codes[row] == missing && cellOf(column, row) != forms.missingText)
            addException(forms, row, cellOf(column, row));
}

} // namespace

void findForms(const CsvColumn &column, size_t rows, ColumnValues &values)
{
    CellForms &forms = values.forms;
    forms = CellForms();
    switch (values.kind) {
        case Kind::Bool:
            findBoolForms(column, rows, forms);
            break;
        case Kind::Int:
            findIntForms(column, rows, values.ints, forms);
            break;
        case Kind::Double:
            findDoubleForms(column, rows, values.doubles, forms);
            break;
        case Kind::String:
            findStringForms(column, rows, values.ints, forms);
            break;
        case Kind::Str4:
            // The texts are stored as they are, and none is missing.
            break;
    }
}

} // namespace strovtool
