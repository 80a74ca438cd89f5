#ifndef STROV_TOOL_WRITER_ROWS_H
#define STROV_TOOL_WRITER_ROWS_H

/* The row count a library takes when it reopens a dataset file to append to
   it: the columns it is then given must have exactly that many elements. */

#include <cstdint>
#include <string>

namespace strovtool {

/* Version 3: the largest id of row_data (0 when it is empty); version 2: the
   number of its rows. The file is opened read-only and left as it was. False
   with error when the file cannot be read so. */
bool writerRowCount(const std::string &path, int version, int64_t &rows, std::string &error);

} // namespace strovtool

#endif
