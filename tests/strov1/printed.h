#ifndef STROV_TESTS_STROV1_PRINTED_H
#define STROV_TESTS_STROV1_PRINTED_H

#include <string>

namespace strovtest {

/* What version 1 prints for an argument it refuses. */
inline const std::string misuse = "SQLite Error: bad parameter or other API misuse\n";

} // namespace strovtest

#endif
