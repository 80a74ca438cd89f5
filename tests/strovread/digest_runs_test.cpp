/* The split search behind verify's digest check, on its own: every split
   found, a wrong digest refuted only when every split was tried, the cost
   it announces equal to what it spends, and the budget obeyed. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rules/md5.h"
#include "strovread/digest_runs.h"

using namespace strovread;

namespace {

TextBlock block(const std::vector<std::string> &items)
{
    TextBlock out;
    for (const std::string &item : items) out.add(item, false);
    return out;
}

std::vector<std::string> names(size_t count)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back("n" + std::to_string(i));
    return out;
}

/* The digest a file written in runs stores: run r feeds sizes[r] items,
   chained as a reopen chains them. */
std::string chained(const std::vector<std::string> &items, const std::vector<size_t> &sizes)
{
    unsigned char digest[16] = {0};
    size_t next = 0;
    for (size_t run = 0; run < sizes.size(); ++run) {
        MD5Context context;
        if (run == 0)
            MD5Init(&context);
        else
            MD5InitWithDigest(&context, digest);
        for (size_t k = 0; k < sizes[run]; ++k, ++next) md5UpdateText(&context, items[next].c_str());
        MD5Final(digest, &context);
    }
    char text[33];
    formatDigestText(digest, text);
    return text;
}

/* Every way of cutting items into runs runs (weak compositions). */
void compositions(size_t items, size_t runs, std::vector<size_t> &prefix, std::vector<std::vector<size_t>> &out)
{
    if (prefix.size() + 1 == runs) {
        prefix.push_back(items);
        out.push_back(prefix);
        prefix.pop_back();
        return;
    }
    for (size_t here = 0; here <= items; ++here) {
        prefix.push_back(here);
        compositions(items - here, runs, prefix, out);
        prefix.pop_back();
    }
}

const std::string wrong = "00112233445566778899aabbccddeeff";

} // namespace

TEST(DigestRuns, EverySplitIsFoundAndAWrongDigestRefuted)
{
    for (size_t m = 0; m <= 5; ++m)
        for (size_t runs = 1; runs <= 5; ++runs) {
            std::vector<std::string> items = names(m);
            TextBlock list = block(items);
            std::vector<std::vector<size_t>> splits;
            std::vector<size_t> prefix;
            compositions(m, runs, prefix, splits);
            for (const std::vector<size_t> &split : splits) {
                DigestBudget budget{searchUnits};
                EXPECT_EQ(everySplit(list, static_cast<long long>(runs), chained(items, split), budget),
                          RunOutcome::match)
                    << m << " names, " << runs << " runs";
            }
            // Every run here fits one block, so the announced cost is exact.
            DigestBudget budget{searchUnits};
            EXPECT_EQ(everySplit(list, static_cast<long long>(runs), wrong, budget), RunOutcome::noMatch);
            EXPECT_EQ(searchUnits - budget.units, everySplitCost(list, static_cast<long long>(runs), searchUnits))
                << m << " names, " << runs << " runs";
        }
}

TEST(DigestRuns, CostCountsLongNamesFedInFull)
{
    // 200-byte names: each run fed takes blocks of its own.
    std::vector<std::string> items(4, std::string(200, 'x'));
    TextBlock list = block(items);
    for (long long runs = 1; runs <= 4; ++runs) {
        DigestBudget budget{searchUnits};
        EXPECT_EQ(everySplit(list, runs, wrong, budget), RunOutcome::noMatch);
        const long long spent = searchUnits - budget.units;
        const long long announced = everySplitCost(list, runs, searchUnits);
        // A finish is announced as one block and may take two.
        EXPECT_LE(announced, spent) << runs;
        EXPECT_GE(2 * announced, spent) << runs;
        EXPECT_GT(announced, runs * 3) << runs;
    }
}

TEST(DigestRuns, TheBudgetStopsTheSearch)
{
    std::vector<std::string> items = names(6);
    TextBlock list = block(items);
    const long long cost = everySplitCost(list, 6, searchUnits);
    ASSERT_GT(cost, 100);
    DigestBudget shortOf{cost - 10};
    EXPECT_EQ(everySplit(list, 6, wrong, shortOf), RunOutcome::unknown);
    DigestBudget enough{cost};
    EXPECT_EQ(everySplit(list, 6, wrong, enough), RunOutcome::noMatch);
    EXPECT_EQ(everySplitCost(list, 6, cost - 1), cost);
    EXPECT_GT(everySplitCost(list, 6, cost - 1), cost - 1);
}

TEST(DigestRuns, NamesOfNoBytesCostTimeToo)
{
    // A hundred thousand empty labels complete no block; fed once per
    // split tried they would still take hours.
    std::vector<std::string> items(100000);
    TextBlock list = block(items);
    DigestBudget budget{1000000};
    EXPECT_EQ(steadySplit(list, 2, wrong, budget), RunOutcome::unknown);
    DigestBudget more{1000000};
    EXPECT_EQ(everySplit(list, 3, wrong, more), RunOutcome::unknown);
    EXPECT_GT(everySplitCost(list, 3, searchUnits), searchUnits);
}

struct SteadyCase {
    size_t names;
    std::vector<size_t> split;
    RunOutcome steady;
};

const SteadyCase steadyCases[] = {
    {12, std::vector<size_t>(12, 1), RunOutcome::match},
    {0, std::vector<size_t>(50, 0), RunOutcome::match},
    {7, {7, 0, 0, 0}, RunOutcome::match},
    {10, {4, 2, 2, 2}, RunOutcome::match},
    {9, {0, 3, 3, 3}, RunOutcome::match},
    {5, {5}, RunOutcome::match},
    {5, {1, 2, 2}, RunOutcome::match},
    {5, {2, 2, 1}, RunOutcome::noMatch},
    {6, {1, 0, 1, 1, 1, 1, 1}, RunOutcome::noMatch},
    {6, {0, 1, 2, 3}, RunOutcome::noMatch},
};

class Steady : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(Steady, FindsTheSteadySplitsOnly)
{
    const SteadyCase &c = GetParam();
    std::vector<std::string> items = names(c.names);
    TextBlock list = block(items);
    const long long runs = static_cast<long long>(c.split.size());
    const std::string stored = chained(items, c.split);
    DigestBudget budget{searchUnits};
    EXPECT_EQ(steadySplit(list, runs, stored, budget), c.steady);
    // Where the splits are few, splitInto tries them all and finds it anyway.
    DigestBudget all{searchUnits};
    bool tooMany = true;
    EXPECT_EQ(splitInto(list, runs, stored, all, &tooMany), RunOutcome::match);
    EXPECT_FALSE(tooMany);
    // Without blocks to spend nothing is settled.
    DigestBudget none{0};
    EXPECT_EQ(steadySplit(list, runs, stored, none), RunOutcome::unknown);
}

INSTANTIATE_TEST_SUITE_P(Cases, Steady, ::testing::ValuesIn(steadyCases));

TEST(DigestRuns, TooManySplitsAreNotChecked)
{
    // 40 names in 40 runs: about 10^22 splits.
    std::vector<std::string> items = names(40);
    TextBlock list = block(items);
    std::vector<size_t> odd(40, 1);
    odd[3] = 0;
    odd[7] = 2;
    DigestBudget budget{searchUnits};
    bool tooMany = false;
    EXPECT_EQ(splitInto(list, 40, chained(items, odd), budget, &tooMany), RunOutcome::unknown);
    EXPECT_TRUE(tooMany);
    // The budget went to the steady splits only.
    EXPECT_GT(budget.units, searchUnits - 10000);
    std::vector<size_t> steady(40, 1);
    EXPECT_EQ(splitInto(list, 40, chained(items, steady), budget, &tooMany), RunOutcome::match);
    EXPECT_FALSE(tooMany);
}

TEST(DigestRuns, PaddedRunsTellTheCount)
{
    std::vector<std::string> items = names(9);
    TextBlock list = block(items);
    for (size_t runs : {1, 2, 7, 1000}) {
        std::vector<size_t> split(runs, 0);
        split[0] = 9;
        EXPECT_EQ(paddedRuns(list, chained(items, split), 100000), static_cast<long long>(runs));
    }
    EXPECT_EQ(paddedRuns(list, chained(items, {8, 1}), 100000), 0);
    EXPECT_EQ(paddedRuns(list, chained(items, std::vector<size_t>{9, 0, 0, 0}), 3), 0);
}

TEST(DigestRuns, SplitCountText)
{
    EXPECT_EQ(splitCountText(12, 12), "1352078");
    EXPECT_EQ(splitCountText(3, 100), "171700");
    EXPECT_EQ(splitCountText(0, 1000), "1");
    EXPECT_EQ(splitCountText(5, 1), "1");
    EXPECT_EQ(splitCountText(1, 1000), "1000");
    EXPECT_EQ(splitCountText(9, 1000), "about 10^21");
    EXPECT_EQ(splitCountText(30, 30), "about 10^16");
}
