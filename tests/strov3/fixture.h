#ifndef STROV_TESTS_STROV3_FIXTURE_H
#define STROV_TESTS_STROV3_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "strov3/dataset.h"
#include "strov3/strov3.h"
#include "tests/support/fixtures.h"

namespace strov3test {

using namespace strovtest;

/* A test of the version-3 library: a file path in a directory of its own,
   and no messages yet. */
class Strov3 : public ::testing::Test {
protected:
    void SetUp() override { messages.clear(); }
    TempDir dir;
    std::string file = dir.path("set.strov");
};

} // namespace strov3test

#endif
