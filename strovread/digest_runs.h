#ifndef STROVREAD_DIGEST_RUNS_H
#define STROVREAD_DIGEST_RUNS_H

/* A file written in several runs stores a chained digest: each run's names
   digested from the digest the run before stored. Which names each run added
   is not stored, so the runs are found by trying the splits of the names
   into consecutive runs (a run may be empty). */

#include <string>
#include <vector>

namespace strovread {

enum class RunOutcome { match, noMatch, unknown };

/* Shared by every search of one verify: what may still be fed to MD5. */
struct DigestBudget {
    long long bytes = 0;
    bool exhausted() const { return bytes < 0; }
};

/* The MD5 of all items concatenated, as 32 lower-case hexadecimal digits. */
std::string plainDigestText(const std::vector<std::string> &items);

/* Whether some split of items into exactly runs consecutive runs chains to
   the stored digest text; unknown when the budget ran out first. */
RunOutcome splitInto(const std::vector<std::string> &items, int runs, const std::string &stored,
                     DigestBudget &budget);

}  // namespace strovread

#endif
