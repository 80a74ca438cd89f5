#include "tools/strov/csv/cell_texts.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace strovtool {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

/* -?(0|[1-9][0-9]*), within 32 bits and not the missing-value code. */
bool parseInt(const char *text, size_t length, int32_t &value)
{
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == length || length - i > 11) return false;
    if (text[i] == '0' && length - i > 1) return false;
    int64_t magnitude = 0;
    for (size_t k = i; k < length; ++k) {
        if (!isDigit(text[k])) return false;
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
    if (i < length && text[i] == '-') ++i;
    if (i == length || !isDigit(text[i])) return false;
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < length && isDigit(text[i])) ++i;
    }
    if (i < length && text[i] == '.') {
        ++i;
        if (i == length || !isDigit(text[i])) return false;
        while (i < length && isDigit(text[i])) ++i;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == length || !isDigit(text[i])) return false;
        while (i < length && isDigit(text[i])) ++i;
    }
    return i == length;
}

/* For a decimal number: true when it is written as an integer beyond 2^53,
   where doubles no longer hold every integer. Decided on the digits, since
   the nearest double of 2^53 + 1 is 2^53. */
bool isIntegerBeyondDoubles(const char *text, size_t length)
{
    std::string_view digits(text, length);
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (digits.find_first_of(".eE") != std::string_view::npos) return false;
    constexpr std::string_view kLimit = "9007199254740992";
    return digits.size() > kLimit.size() || (digits.size() == kLimit.size() && digits > kLimit);
}

bool isDefaultMarker(const char *text, size_t length)
{
    static const std::string_view kMarkers[] = {"#N/A", "#N/A N/A", "#NA",     "-1.#IND", "-1.#QNAN", "-NaN",
                                                "-nan", "1.#IND",   "1.#QNAN", "<NA>",    "N/A",      "NA",
                                                "NULL", "NaN",      "None",    "n/a",     "nan",      "null"};
    // Most cells are no marker: the first byte and the length rule them out.
    if (length < 2 || length > 8) return false;
    const char first = text[0];
    if (first != '#' && first != '-' && first != '1' && first != '<' && first != 'N' && first != 'n') return false;
    const std::string_view cell(text, length);
    for (std::string_view marker : kMarkers)
        if (marker == cell) return true;
    return false;
}

namespace {

bool isInfinityWord(const char *text, size_t length)
{
    return (length == 3 && strncasecmp(text, "inf", 3) == 0) || (length == 8 && strncasecmp(text, "infinity", 8) == 0);
}

} // namespace

bool isPositiveInfinity(const char *text, size_t length)
{
    if (length > 0 && text[0] == '+') return isInfinityWord(text + 1, length - 1);
    return isInfinityWord(text, length);
}

bool isNegativeInfinity(const char *text, size_t length)
{
    return length > 0 && text[0] == '-' && isInfinityWord(text + 1, length - 1);
}

bool parseDouble(const char *text, size_t length, double &value)
{
    if (isPositiveInfinity(text, length)) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (!isDecimalNumber(text, length) || isIntegerBeyondDoubles(text, length)) return false;
    auto result = std::from_chars(text, text + length, value);
    // Out of range (overflow or total underflow) is not a number this column
    // can hold exactly enough; such a column stays text.
    return result.ec == std::errc() && result.ptr == text + length && std::isfinite(value);
}

bool isTrue(const char *text, size_t length)
{
    return length == 4 && strncasecmp(text, "true", 4) == 0;
}

bool isBoolText(const char *text, size_t length)
{
    return isTrue(text, length) || (length == 5 && strncasecmp(text, "false", 5) == 0);
}

bool textIsInt(std::string_view text, int32_t value)
{
    int32_t read = 0;
    return !text.empty() && parseInt(text.data(), text.size(), read) && read == value;
}

bool textIsDouble(std::string_view text, double value)
{
    double read = 0;
    return !text.empty() && parseDouble(text.data(), text.size(), read) && std::memcmp(&read, &value, sizeof read) == 0;
}

bool textIsBool(std::string_view text, bool value)
{
    return isBoolText(text.data(), text.size()) && isTrue(text.data(), text.size()) == value;
}

bool textIsAnyInt(std::string_view text)
{
    int32_t read = 0;
    return !text.empty() && parseInt(text.data(), text.size(), read);
}

bool textIsAnyDouble(std::string_view text)
{
    double read = 0;
    return !text.empty() && parseDouble(text.data(), text.size(), read);
}

bool textIsAnyBool(std::string_view text)
{
    return isBoolText(text.data(), text.size());
}

} // namespace strovtool
