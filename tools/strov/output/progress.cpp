/*
 * Draws one line on standard error and overwrites it in place. startProgress opens a stage and
 * must come first, since nothing is drawn until it has found a terminal. The show and finish calls
 * then go through due, which spaces the drawings, and endProgress wipes the line.
 */
#include "tools/strov/output/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace strovtool {

namespace {

using Clock = std::chrono::steady_clock;

bool shown = false;
bool onTerminal = false;
const char *stage = "read";
uint64_t stageTotal = 0;
Clock::time_point stageStart;
Clock::time_point lastDrawn;

/* At most 10 drawings a second; forced ones whatever the time. */
bool due(bool forced)
{
    if (!onTerminal) return false;
    const Clock::time_point now = Clock::now();
    // Once endProgress has cleared shown, the next drawing does not wait for the interval.
    if (!forced && shown && now - lastDrawn < std::chrono::milliseconds(100)) return false;
    lastDrawn = now;
    shown = true;
    return true;
}

void draw(uint64_t done, uint64_t rows)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - stageStart).count();
    char percent[16] = "";
    // With no total the percentage stays empty. Done 50 of 200 gives " 25% ", and a count past the
    // total is held at 100.
    if (stageTotal > 0)
        std::snprintf(percent, sizeof percent, "%3d%% ",
                      static_cast<int>(done >= stageTotal ? 100 : 100.0 * static_cast<double>(done) / stageTotal));
    std::fprintf(stderr, "\r%s%s, %llu rows, %.0f rows/s\033[K", percent, stage, static_cast<unsigned long long>(rows),
                 seconds > 0 ? static_cast<double>(rows) / seconds : 0.0);
}

} // namespace

void startProgress(const char *what, uint64_t total, bool quiet)
{
    onTerminal = !quiet && isatty(STDERR_FILENO) == 1;
    // Only the pointer is kept, so the text must outlive the stage.
    stage = what;
    stageTotal = total;
    stageStart = Clock::now();
}

void showProgress(uint64_t done, uint64_t rows)
{
    if (due(false)) draw(done, rows);
}

void finishProgress(uint64_t rows)
{
    if (due(true)) draw(stageTotal, rows);
}

void showColumnsWritten(size_t written, size_t total)
{
    if (due(written == total)) std::fprintf(stderr, "\rcolumns written: %zu of %zu\033[K", written, total);
}

void showLabelsWriting(size_t total)
{
    if (due(true)) std::fprintf(stderr, "\rwriting %zu row labels\033[K", total);
}

void endProgress()
{
    if (shown) std::fprintf(stderr, "\r\033[K");
    shown = false;
}

} // namespace strovtool
