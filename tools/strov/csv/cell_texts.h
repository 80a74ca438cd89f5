#ifndef STROV_TOOL_CELL_TEXTS_H
#define STROV_TOOL_CELL_TEXTS_H

/* How the import reads the text of one cell as a value of each kind, and
   the same checks for texts a tool entry records. */

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace strovtool {

/* -?(0|[1-9][0-9]*), within 32 bits and not the missing-value code. */
bool parseInt(const char *text, size_t length, int32_t &value);

/* The decimal number syntax of JSON: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? */
bool isDecimalNumber(const char *text, size_t length);

/* For a decimal number: true when it is written as an integer beyond 2^53,
   where doubles no longer hold every integer. */
bool isIntegerBeyondDoubles(const char *text, size_t length);

/* A finite decimal number that a double holds exactly enough, or positive
   infinity. */
bool parseDouble(const char *text, size_t length, double &value);

/* The texts pandas' read_csv takes for missing values by default, besides
   the empty cell: "#N/A", "NA", "NULL", "NaN", "nan", "null", "None" ... */
bool isDefaultMarker(const char *text, size_t length);

/* Infinity as a double column may hold it: inf, +inf, infinity and
   +infinity in any letter case. -inf is the double missing-value code. */
bool isPositiveInfinity(const char *text, size_t length);
bool isNegativeInfinity(const char *text, size_t length);

bool isTrue(const char *text, size_t length);
/* true or false, in any letter case. */
bool isBoolText(const char *text, size_t length);

/* True when the import reads text (no markers) as that value. */
bool textIsInt(std::string_view text, int32_t value);
bool textIsDouble(std::string_view text, double value); // the same bits
bool textIsBool(std::string_view text, bool value);
/* True when the import reads text as some value of the kind. */
bool textIsAnyInt(std::string_view text);
bool textIsAnyDouble(std::string_view text);
bool textIsAnyBool(std::string_view text);

} // namespace strovtool

#endif
