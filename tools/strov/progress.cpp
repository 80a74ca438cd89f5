/*
 * Overwrites one line on standard error with the latest count. startProgress must run first,
 * because the drawing calls show nothing until it has found a terminal; endProgress wipes the line
 * if one was drawn.
 */
#include "tools/strov/progress.h"

#include <unistd.h>

#include <cstdio>

namespace strovtool {

namespace {

bool shown = false;
bool onTerminal = false;
size_t labelTotal = 0;

} // namespace

void startProgress()
{
    onTerminal = isatty(STDERR_FILENO) == 1;
}

void showRowsRead(size_t rows)
{
    if (!onTerminal) return;
    std::fprintf(stderr, "\rrows read: %zu\033[K", rows);
    shown = true;
}

void showColumnsWritten(size_t written, size_t total)
{
    if (!onTerminal) return;
    std::fprintf(stderr, "\rcolumns written: %zu of %zu\033[K", written, total);
    shown = true;
}

void setLabelTotal(size_t total)
{
    labelTotal = total;
}

extern "C" int32_t showLabelWritten(int32_t index)
{
    // index counts from 0. With a total of 100000, lines are drawn at 65535 and 99999, so the
    // final count shows too.
    if (onTerminal && ((index + 1) % 65536 == 0 || static_cast<size_t>(index) + 1 == labelTotal)) {
        std::fprintf(stderr, "\rrow labels written: %d of %zu\033[K", index + 1, labelTotal);
        shown = true;
    }
    return 1;
}

void endProgress()
{
    if (shown) std::fprintf(stderr, "\r\033[K");
    shown = false;
}

} // namespace strovtool
