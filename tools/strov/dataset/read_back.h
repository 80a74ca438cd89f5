#ifndef STROV_TOOL_READ_BACK_H
#define STROV_TOOL_READ_BACK_H

/* The import's last look at what it wrote, before the file takes its name. */

#include <cstddef>
#include <string>
#include <vector>

namespace strovtool {

/* True when the file at path holds the columns and row labels of a complete
   run of the version (and, for versions 2 and 3, both name digests). */
bool checkCommitted(const std::string &path, int version, size_t columns, size_t rows, std::string &error);

/* True when the file at path holds, after its columns before an append
   (before of them), exactly the columns named, the same rows, and both
   name digests. */
bool checkAppended(const std::string &path, size_t before, const std::vector<std::string> &names, size_t rows,
                   std::string &error);

} // namespace strovtool

#endif
