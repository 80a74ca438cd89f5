/* The step budget, with the reader built from its sources and a budget of a
   few thousand steps: a statement past it stops with its own error. */
#include <gtest/gtest.h>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

TEST(StepBudget, StopsAStatementThatRunsTooLong)
{
    TempDir dir;
    std::string path = dir.path("long.strov");
    writeV3(path);
    {
        Reader small(path);
        ASSERT_TRUE(small) << small.error.message;
    }
    exec(path, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r LIMIT 100000) "
               "INSERT INTO meta_data (table_name, name, value) SELECT 'STROV', 'n' || x, x FROM r;");
    Reader file(path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error.code, STROV_ERROR_BUDGET);
    EXPECT_NE(std::string(file.error.message).find("ran past its step budget"), std::string::npos)
        << file.error.message;
    // Telling the version reads meta_data already, so verify gets no further.
    Reader checked(path, true);
    EXPECT_FALSE(checked);
    EXPECT_EQ(checked.error.code, STROV_ERROR_BUDGET);
}
