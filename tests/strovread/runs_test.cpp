/* Files reopened and appended to store chained digests: verify finds the
   runs they were written in, names a changed name where every split was
   tried, and says "not checked" where they were not. */
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "strovread/strovread.h"
#include "tests/strovread/reader_fixture.h"
#include "tests/strovread/writers.h"
#include "tests/support/fixtures.h"

using namespace readertest;
using namespace strovtest;

namespace {

/* count runs of columns columns each, in turn: {{3, 1}, {2, 99}} is a
   first run of 3 columns, then 99 runs of 2. */
std::vector<int> steps(std::initializer_list<std::pair<int, int>> parts)
{
    std::vector<int> plan;
    for (const auto &part : parts) plan.insert(plan.end(), static_cast<size_t>(part.second), part.first);
    return plan;
}

/* 0 to 3 columns a run with no pattern a search could guess (a linear
   congruential sequence). */
std::vector<int> irregular(int runs)
{
    std::vector<int> plan;
    uint32_t x = 1;
    for (int i = 0; i < runs; ++i) {
        x = x * 1103515245u + 12345u;
        plan.push_back(static_cast<int>((x >> 16) % 4));
    }
    return plan;
}

struct RunsCase {
    int version;
    std::vector<int> plan; // columns added by each run; the first run writes the labels
    const char *sql;       // a change after writing, or null
    int result;
    const char *finding;
};

const char *const renameFifth = "UPDATE col_data SET name = 'renamed' WHERE id = 5;";

const RunsCase runsCases[] = {
    {3, runsPlan(1, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 1 run"},
    {3, runsPlan(2, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 2 runs"},
    {3, runsPlan(3, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 3 runs"},
    {2, runsPlan(2, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 2 runs"},
    {2, runsPlan(3, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 3 runs"},
    // A reopen that adds nothing still extends both chains.
    {3, runsPlan(3, {2}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 3 runs"},
    {2, runsPlan(4, {2, 3}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 4 runs"},
    {3, runsPlan(3, {}), "UPDATE col_data SET name = 'renamed' WHERE id = 2;", STROV_ERROR_CORRUPT,
     "but the column names give"},
    {2, runsPlan(2, {}), "UPDATE row_data SET label = 'other' WHERE id = 3;", STROV_ERROR_CORRUPT,
     "2 metadata: RowLabelMD5 is "},
    // The labels, all written in the first run, tell any number of runs; the
    // column names are then split into exactly that many.
    {3, runsPlan(5, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 5 runs"},
    {3, runsPlan(6, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 6 runs"},
    {2, runsPlan(6, {3}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 6 runs"},
    {3, runsPlan(7, {2, 4, 6}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 7 runs"},
    {3, runsPlan(6, {}), "UPDATE col_data SET name = 'renamed' WHERE id = 4;", STROV_ERROR_CORRUPT,
     "and no split of them into the 6 runs the row labels tell gives it"},
    {2, runsPlan(5, {}), "UPDATE col_data SET name = 'renamed' WHERE id = 5;", STROV_ERROR_CORRUPT,
     "and no split of them into the 5 runs the row labels tell gives it"},
    // A changed label: the column names tell the count, and the labels are
    // split into it every way.
    {3, runsPlan(5, {}), "UPDATE row_data SET label = 'x' WHERE id = 3;", STROV_ERROR_CORRUPT,
     "and no split of them into the 5 runs the column names tell gives it"},
    // Long labels are fed in full for every split (the width entry is made
    // to agree with them).
    {3, runsPlan(3, {}),
     "UPDATE row_data SET label = printf('%0100000d', id);"
     "UPDATE meta_data SET value = '100000', aux = CAST('100000' AS BLOB) "
     "WHERE name = 'row_label_max_char_width';",
     STROV_ERROR_CORRUPT, "and no split of them into the 3 runs the column names tell gives it"},

    // Twelve runs of a column each: every split is tried.
    {3, runsPlan(12, {}), nullptr, STROV_OK, "0 column names and row labels match their digests as written in 12 runs"},
    {3, runsPlan(12, {}), renameFifth, STROV_ERROR_CORRUPT,
     "and no split of them into the 12 runs the row labels tell gives it"},
    {2, runsPlan(12, {4, 9}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 12 runs"},
    {2, runsPlan(12, {4, 9}), renameFifth, STROV_ERROR_CORRUPT,
     "and no split of them into the 12 runs the row labels tell gives it"},
    {3, runsPlan(12, {}), "UPDATE row_data SET label = 'x' WHERE id = 9;", STROV_ERROR_CORRUPT,
     "and no split of them into the 12 runs the column names tell gives it"},

    // A hundred runs: a steady split is found among too many to try; three
    // columns in three odd runs are tried every way.
    {3, steps({{3, 1}, {2, 99}}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 100 runs"},
    {3, steps({{0, 1}, {1, 1}, {0, 37}, {1, 1}, {0, 35}, {1, 1}, {0, 24}}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 100 runs"},
    {3, steps({{0, 1}, {1, 1}, {0, 37}, {1, 1}, {0, 35}, {1, 1}, {0, 24}}),
     "UPDATE col_data SET name = 'renamed' WHERE id = 2;", STROV_ERROR_CORRUPT,
     "and no split of them into the 100 runs the row labels tell gives it"},

    // A thousand runs.
    {3, steps({{1, 1000}}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 1000 runs"},
    {3, steps({{2, 1}, {3, 999}}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 1000 runs"},
    {2, steps({{3, 1}, {1, 999}}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 1000 runs"},
    {3, steps({{0, 600}, {1, 1}, {0, 399}}), nullptr, STROV_OK,
     "0 column names and row labels match their digests as written in 1000 runs"},
    {3, steps({{0, 600}, {1, 1}, {0, 399}}), "UPDATE col_data SET name = 'renamed';", STROV_ERROR_CORRUPT,
     "and no split of them into the 1000 runs the row labels tell gives it"},
    // Where the splits are too many to try and none tried matches, the
    // digests are not checked: never ok, never a problem.
    {3, irregular(1000), nullptr, STROV_NOT_CHECKED,
     "1 digests: the row labels tell 1000 runs; the 1509 column names split into them in about 10^"},
    {3, steps({{1, 1000}}), "UPDATE col_data SET name = 'renamed' WHERE id = 500;", STROV_NOT_CHECKED,
     "too many to try within 20000000 digest blocks, and no steady split (the first run any number, every later "
     "run the same number) gives their digest"},
    {3, steps({{1, 1000}}), "UPDATE row_data SET label = 'x' WHERE id = 3;", STROV_NOT_CHECKED,
     "1 digests: the column names tell 1000 runs; the 9 row labels split into them in about 10^21 ways"},
    // Neither chain tells the count, and no count tried matches.
    {3, steps({{1, 1000}}),
     "UPDATE row_data SET label = 'x' WHERE id = 3; UPDATE col_data SET name = 'renamed' WHERE id = 500;",
     STROV_NOT_CHECKED,
     "1 digests: neither the column names nor the row labels tell how many runs wrote the file, and no split "
     "that verify tries into 2 to 1000 runs matches"},
};

void PrintTo(const RunsCase &c, std::ostream *out)
{
    int columns = 0;
    for (int n : c.plan) columns += n;
    *out << "version " << c.version << ", " << columns << " columns in " << c.plan.size() << " runs"
         << (c.sql ? ", then " : "") << (c.sql ? c.sql : "");
}

class Runs : public ::testing::TestWithParam<RunsCase> {};

} // namespace

TEST_P(Runs, VerifyFindsTheSplit)
{
    const RunsCase &c = GetParam();
    TempDir dir;
    std::string path = dir.path("runs.strov");
    if (c.version == 3)
        writeV3Plan(path, c.plan);
    else
        writeV2Plan(path, c.plan);
    if (c.sql) exec(path, c.sql);
    Reader file(path, true);
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(strov_verify(file), c.result) << findingsOf(file);
    EXPECT_NE(findingsOf(file).find(c.finding), std::string::npos) << findingsOf(file);
    if (c.result == STROV_NOT_CHECKED) {
        EXPECT_STREQ(strov_last_error(file), "no problem found, but the digests were not checked");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Runs, ::testing::ValuesIn(runsCases));

namespace {

struct LabelLessCase {
    int version;
    std::vector<int> plan;
    const char *findings;
};

const LabelLessCase labelLessCases[] = {
    {3,
     {7},
     "0 row labels: none, the file was written without them\n"
     "0 column names and row labels match their digests as written in 1 run\n"
     "1 column 7 \"bare grade\" (str4): codes of a Str4 column without a string table\n"},
    {2,
     {6},
     "0 row labels: none, the file was written without them\n"
     "0 column names and row labels match their digests as written in 1 run\n"},
    {3,
     {0},
     "0 row labels: none, the file was written without them\n"
     "0 column names and row labels match their digests as written in 1 run\n"},
};

void PrintTo(const LabelLessCase &c, std::ostream *out)
{
    *out << "version " << c.version << ", " << c.plan[0] << " columns";
}

class LabelLess : public ::testing::TestWithParam<LabelLessCase> {};

} // namespace

/* A host may write columns and no labels: the rows are the columns'. */
TEST_P(LabelLess, VerifiesOk)
{
    const LabelLessCase &c = GetParam();
    TempDir dir;
    std::string path = dir.path("bare.strov");
    if (c.version == 3)
        writeV3Plan(path, c.plan, false);
    else
        writeV2Plan(path, c.plan, false);
    Reader file(path, true);
    ASSERT_TRUE(file) << file.error.message;
    EXPECT_EQ(strov_verify(file), STROV_OK) << findingsOf(file);
    EXPECT_EQ(findingsOf(file), c.findings);
    EXPECT_EQ(strov_has_labels(file), 0);
    EXPECT_EQ(strov_row_count(file), c.plan[0] ? rows : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelLess, ::testing::ValuesIn(labelLessCases));
