#ifndef STROV_TOOL_VERSION_REPORT_H
#define STROV_TOOL_VERSION_REPORT_H

#include <string>

namespace strovtool {

/* What strov --version prints: the tool's version, then for each format
   the library that import would load for it (its path, and whether it is
   a library of that format) or why there is none. */
std::string versionReport();

} // namespace strovtool

#endif
