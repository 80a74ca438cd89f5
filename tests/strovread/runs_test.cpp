/* Files reopened and appended to store chained digests: verify finds the
   runs they were written in. */
#include <gtest/gtest.h>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

struct RunsCase {
    int version;
    int runs;
    std::vector<int> emptyRuns;
    const char *sql; // a change after writing, or null
    int result;
    const char *finding;
};

const RunsCase runsCases[] = {
    {3, 1, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 1 run"},
    {3, 2, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 2 runs"},
    {3, 3, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 3 runs"},
    {2, 2, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 2 runs"},
    {2, 3, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 3 runs"},
    // A reopen that adds nothing still extends both chains.
    {3, 3, {2}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 3 runs"},
    {2, 4, {2, 3}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 4 runs"},
    {3, 3, {}, "UPDATE col_data SET name = 'renamed' WHERE id = 2;", STROV_ERROR_CORRUPT, "but the column names give"},
    {2, 2, {}, "UPDATE row_data SET label = 'other' WHERE id = 3;", STROV_ERROR_CORRUPT, "2 metadata: RowLabelMD5 is "},
    // The labels, all written in the first run, tell any number of runs; the
    // column names are then split into exactly that many.
    {3, 5, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 5 runs"},
    {3, 6, {}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 6 runs"},
    {2, 6, {3}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 6 runs"},
    {3, 7, {2, 4, 6}, nullptr, STROV_OK, "0 column names and row labels match their digests as written in 7 runs"},
    {3,
     6,
     {},
     "UPDATE col_data SET name = 'renamed' WHERE id = 4;",
     STROV_ERROR_CORRUPT,
     "and no split of them into the 6 runs the row labels tell gives it"},
    {2,
     5,
     {},
     "UPDATE col_data SET name = 'renamed' WHERE id = 5;",
     STROV_ERROR_CORRUPT,
     "and no split of them into the 5 runs the row labels tell gives it"},
    // A changed label: in 2 runs the column names tell the count; in 5 runs
    // nothing tells it, and no split into up to 4 runs matches.
    {3,
     5,
     {},
     "UPDATE row_data SET label = 'x' WHERE id = 3;",
     STROV_OK,
     "1 digests: no split of the column names and row labels into up to 4 runs matches, and neither tells how "
     "many runs wrote the file"},
    // Labels too long to split within the byte bound: not checked, not a
    // problem (the width entry is made to agree with them).
    {3,
     3,
     {},
     "UPDATE row_data SET label = printf('%01000000d', id);"
     "UPDATE meta_data SET value = '1000000', aux = CAST('1000000' AS BLOB) "
     "WHERE name = 'row_label_max_char_width';",
     STROV_OK,
     "1 digests: the column names tell 3 runs; no split of the row labels into them found within 10000000 "
     "digest bytes"},
};

class Runs : public ::testing::TestWithParam<RunsCase> {};

} // namespace

TEST_P(Runs, VerifyFindsTheSplit)
{
    const RunsCase &c = GetParam();
    TempDir dir;
    std::string path = dir.path("runs.strov");
    if (c.version == 3)
        writeV3Runs(path, c.runs, c.emptyRuns);
    else
        writeV2Runs(path, c.runs, c.emptyRuns);
    if (c.sql) exec(path, c.sql);
    Reader file(path, true);
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(strov_verify(file), c.result) << findingsOf(file);
    EXPECT_NE(findingsOf(file).find(c.finding), std::string::npos) << findingsOf(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, Runs, ::testing::ValuesIn(runsCases));
