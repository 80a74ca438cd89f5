#ifndef STROV_TOOL_PROGRESS_H
#define STROV_TOOL_PROGRESS_H

/* Progress of a long command on standard error, shown only when standard
   error is a terminal: how much of the input is done, the rows and the
   rate, one line redrawn in place at most 10 times a second. The libraries'
   ProgressCallback carries no context, so the state is the process's. */

#include <cstddef>
#include <cstdint>

namespace strovtool {

/* Starts a stage: done counts up to total (0: not known) in units of what
   ("read": bytes of the input, "written": rows of the output). Nothing is
   shown when standard error is not a terminal, nor when quiet (the output
   itself goes to the terminal). */
void startProgress(const char *what, uint64_t total, bool quiet = false);
/* done of the stage's total, and the rows so far. */
void showProgress(uint64_t done, uint64_t rows);
/* The stage finished: drawn once more, whenever the last drawing was. */
void finishProgress(uint64_t rows);
void showColumnsWritten(size_t written, size_t total);
/* The row labels are being written. No callback follows them: the
   libraries write labels in batches only without one. */
void showLabelsWriting(size_t total);
/* Clears the progress line. */
void endProgress();

} // namespace strovtool

#endif
