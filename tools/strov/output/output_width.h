#ifndef STROV_TOOL_OUTPUT_WIDTH_H
#define STROV_TOOL_OUTPUT_WIDTH_H

/* How wide a line of what inspect and head print may be. */

#include <cstddef>

namespace strovtool {

/* The terminal's width when standard output is one (at least 20), else 200
   characters. */
size_t outputWidth();

} // namespace strovtool

#endif
