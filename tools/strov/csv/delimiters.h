#ifndef STROV_TOOL_DELIMITERS_H
#define STROV_TOOL_DELIMITERS_H

/* The field delimiters of the CSV that import, append and export read and
   write, and of the tool's entry that records one. */

#include <string>

namespace strovtool {

/* A character that can separate fields: not a quote, a line end or NUL. */
inline bool isFieldDelimiter(char c)
{
    return c != '"' && c != '\r' && c != '\n' && c != '\0';
}

/* The --delimiter option's text: one such character, or "tab" (or "\t")
   for a tab; an empty text gives '\0', none given. False with error for
   any other text. */
bool readDelimiter(const std::string &text, char &delimiter, std::string &error);

} // namespace strovtool

#endif
