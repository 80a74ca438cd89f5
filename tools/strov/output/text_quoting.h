#ifndef STROV_TOOL_TEXT_QUOTING_H
#define STROV_TOOL_TEXT_QUOTING_H

#include <string>

namespace strovtool {

/* A text as a JSON string. Control characters are escaped; so is every byte
   that is not part of a valid UTF-8 sequence, as \udcXX (XX the byte in hex,
   the "surrogateescape" form), so that the output is valid JSON for any
   bytes and the bytes can be recovered. */
std::string quote(const std::string &text);

} // namespace strovtool

#endif
