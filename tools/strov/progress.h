#ifndef STROV_TOOL_PROGRESS_H
#define STROV_TOOL_PROGRESS_H

/* Progress of a long import on standard error, shown only when standard
   error is a terminal. The libraries' ProgressCallback carries no context,
   so the state is the process's. */

#include <cstddef>
#include <cstdint>

namespace strovtool {

void startProgress();
void showRowsRead(size_t rows);
void showColumnsWritten(size_t written, size_t total);
void setLabelTotal(size_t total);
/* A ProgressCallback for addRowLabels: never stops the library. */
extern "C" int32_t showLabelWritten(int32_t index);
/* Clears the progress line. */
void endProgress();

} // namespace strovtool

#endif
