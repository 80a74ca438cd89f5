/*
 * Asks the terminal, then COLUMNS, then settles for 80; widths below 20 are passed over, and a
 * COLUMNS that is no number counts as 0.
 */
#include "tools/strov/output/output_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace strovtool {

size_t outputWidth()
{
    if (isatty(STDOUT_FILENO) != 1) return 200;
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    const char *columns = std::getenv("COLUMNS");
    const long fromEnvironment = columns ? std::strtol(columns, nullptr, 10) : 0;
    return fromEnvironment >= 20 ? static_cast<size_t>(fromEnvironment) : 80;
}

} // namespace strovtool
