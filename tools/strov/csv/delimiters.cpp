/*
 * Maps the option's text to one character and leaves delimiter untouched when the text is refused.
 */
#include "tools/strov/csv/delimiters.h"

namespace strovtool {

bool readDelimiter(const std::string &text, char &delimiter, std::string &error)
{
    if (text.empty()) {
        delimiter = '\0';
        return true;
    }
    // The second form is two typed characters, a backslash and a t.
    if (text == "tab" || text == "\\t") {
        delimiter = '\t';
        return true;
    }
    if (text.size() == 1 && isFieldDelimiter(text[0])) {
        delimiter = text[0];
        return true;
    }
    error = "--delimiter " + text + ": one character other than a quote or a line end, or tab";
    return false;
}

} // namespace strovtool
