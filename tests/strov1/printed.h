#ifndef STROV_TESTS_STROV1_PRINTED_H
#define STROV_TESTS_STROV1_PRINTED_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

namespace strovtest {

/* Everything a call writes to standard output, exactly. The library prints
   through stdio, so its buffer is flushed before the capture ends. */
template <typename Call> std::string printedBy(Call call)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline const std::string misuse = "SQLite Error: bad parameter or other API misuse\n";

} // namespace strovtest

#endif
