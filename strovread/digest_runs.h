#ifndef STROVREAD_DIGEST_RUNS_H
#define STROVREAD_DIGEST_RUNS_H

/* A file written in several runs stores a chained digest: each run's names
   digested from the digest the run before stored. Which names each run added
   is not stored, so the runs are found by trying the splits of the names
   into consecutive runs (a run may be empty). */

#include <string>

#include "strovread/text_block.h"

namespace strovread {

enum class RunOutcome { match, noMatch, unknown };

/* Shared by every search of one verify: what may still be fed to MD5. */
struct DigestBudget {
    long long bytes = 0;
    bool exhausted() const { return bytes < 0; }
};

/* Whether text is 32 lower-case hexadecimal digits, as digests are stored. */
bool isDigestText(const std::string &text);

/* The MD5 of all items concatenated, as 32 lower-case hexadecimal digits. */
std::string plainDigestText(const TextBlock &items);

/* Whether some split of items into exactly runs consecutive runs chains to
   the stored digest text; unknown when the budget ran out first. */
RunOutcome splitInto(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget);

/* The number of runs, up to limit, when every item went into the first run
   and each later run added none (a reopen that adds no labels still adds a
   padding-only link); 0 when no such count gives the stored digest. One
   compression per run: cheap for any count. */
long long paddedRuns(const TextBlock &items, const std::string &stored, long long limit);

} // namespace strovread

#endif
