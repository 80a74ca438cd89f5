#ifndef STROVREAD_DIGEST_RUNS_H
#define STROVREAD_DIGEST_RUNS_H

/* A file written in several runs stores a chained digest: each run's names
   digested from the digest the run before stored (a run that adds no name
   still adds one padding-only link). Which names each run added is stored
   nowhere, and a link cannot be undone, so the only way to check the chain
   is to compute it forward for each way of cutting the names into the runs.
   Two splits never give the same link (short of an MD5 collision), so no
   search state can be shared between splits: m names in R runs have
   C(m+R-1, R-1) splits, and proving that none matches means computing every
   one.

   What is settled (within searchBlocks MD5 blocks, about 3 s):
   - R itself, whenever a chain holds all its items in the first run and
     only padding-only links after (paddedRuns; up to 10^5 runs, one block a
     run). Row labels are written once, in the first run, so the label digest
     usually tells R; it does for a file without labels too.
   - The split of the other chain into exactly R runs, both ways (match or
     no match), when trying every split fits the budget (everySplitCost: for
     short names about C(m+R, R-1) + C(m+R-1, R-1) finishes, plus every
     name fed again for each start it is tried from). With names of 8 bytes
     that is 14 names in 12 runs, 3 in 100, 1 in 1000, 90 in 5, 720 in 3,
     12000 in 2.
   - Beyond that, a match is still found when the split is steady: the first
     run any number of names and every later run the same number, 0
     included (steadySplit, about m + R blocks for each such number). No
     match is then "not checked", never a problem: another split may give
     the digest. */

#include <string>

#include "strovread/text_block.h"

namespace strovread {

enum class RunOutcome { match, noMatch, unknown };

/* What a search spends: compressing a 64-byte MD5 block costs
   unitsPerBlock, feeding a name one unit more, so that names of no bytes
   cost time too. One verify spends at most searchUnits (about 3 s). */
constexpr long long unitsPerBlock = 8;
#ifdef STROVREAD_DIGEST_SEARCH_BLOCKS
// A build that verifies many inputs (a fuzzer) may spend less on each.
constexpr long long searchBlocks = STROVREAD_DIGEST_SEARCH_BLOCKS;
#else
constexpr long long searchBlocks = 20000000;
#endif
constexpr long long searchUnits = searchBlocks * unitsPerBlock;

/* What the searches of one verify may still spend, in units. */
struct DigestBudget {
    long long units = 0;
    bool exhausted() const { return units < 0; }
};

/* Whether text is 32 lower-case hexadecimal digits, as digests are stored. */
bool isDigestText(const std::string &text);

/* The MD5 of all items concatenated, as 32 lower-case hexadecimal digits. */
std::string plainDigestText(const TextBlock &items);

/* The number of runs, up to limit, when every item went into the first run
   and each later run added none; 0 when no such count gives the stored
   digest. One block per run. */
long long paddedRuns(const TextBlock &items, const std::string &stored, long long limit);

/* Whether a steady split of items into runs runs chains to the stored
   digest: the first run any number, each later run the same number. */
RunOutcome steadySplit(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget);

/* The units that trying every split of items into runs runs takes (each
   finish counted as one block, though it may take two), or more than limit
   when it passes limit. */
long long everySplitCost(const TextBlock &items, long long runs, long long limit);

/* Whether some split of items into exactly runs consecutive runs (a run may
   be empty) chains to the stored digest; noMatch only when every split was
   tried, unknown when the budget ran out first. */
RunOutcome everySplit(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget);

/* The steady splits, then every split when everySplitCost fits what is left
   of the budget. tooMany (may be null) is set when the splits were not all
   tried because there are too many of them. */
RunOutcome splitInto(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget,
                     bool *tooMany = nullptr);

/* The number of splits of names items into runs runs, C(names+runs-1,
   runs-1), as text: exact up to 10^15, else "about 10^K". */
std::string splitCountText(size_t names, long long runs);

} // namespace strovread

#endif
