#include "strovread/digest_runs.h"

#include <array>
#include <cstring>

#include "common/md5.h"

namespace strovread {

namespace {

using Digest = std::array<unsigned char, 16>;

/* A final costs one or two compressions: counted as a block of input. */
const long long finalCost = 64;

struct Search {
    const TextBlock &items;
    Digest target;
    DigestBudget &budget;
};

void start(MD5Context &context, const Digest *seed)
{
    if (seed)
        MD5InitWithDigest(&context, seed->data());
    else
        MD5Init(&context);
}

void feed(Search &search, MD5Context &context, std::string_view item)
{
    md5UpdateBytes(&context, item.data(), static_cast<int64_t>(item.size()));
    search.budget.bytes -= static_cast<long long>(item.size());
}

Digest finish(Search &search, const MD5Context &context)
{
    MD5Context copy = context;
    Digest out;
    MD5Final(out.data(), &copy);
    search.budget.bytes -= finalCost;
    return out;
}

/* items[from, to) as one run chained from seed (null: the first run). */
Digest runDigest(Search &search, const Digest *seed, size_t from, size_t to)
{
    MD5Context context;
    start(context, seed);
    for (size_t i = from; i < to; ++i) feed(search, context, search.items.at(i));
    return finish(search, context);
}

/* The digest of a run that adds nothing, chained from link. */
Digest paddingLink(const Digest &link)
{
    MD5Context context;
    MD5InitWithDigest(&context, link.data());
    Digest out;
    MD5Final(out.data(), &context);
    return out;
}

RunOutcome find(Search &search, const Digest *seed, size_t from, long long runsLeft)
{
    const size_t n = search.items.size();
    if (runsLeft == 1 || from == n) {
        // The rest is one run; with nothing left, every later run is empty.
        Digest last = runDigest(search, seed, from, n);
        for (long long run = 1; run < runsLeft; ++run) {
            if (search.budget.exhausted()) return RunOutcome::unknown;
            last = paddingLink(last);
            search.budget.bytes -= finalCost;
        }
        return last == search.target ? RunOutcome::match : RunOutcome::noMatch;
    }
    // Later runs empty first, then ever shorter: appends are usually small,
    // and a reopen that adds no names gives an empty run.
    std::vector<Digest> prefixes;
    for (size_t end = n + 1; end-- > from;) {
        if (search.budget.exhausted()) return RunOutcome::unknown;
        Digest here;
        if (end == n) {
            here = runDigest(search, seed, from, n);
        } else {
            if (prefixes.empty()) {
                MD5Context context;
                start(context, seed);
                prefixes.push_back(finish(search, context));
                for (size_t i = from; i < n && !search.budget.exhausted(); ++i) {
                    feed(search, context, search.items.at(i));
                    prefixes.push_back(finish(search, context));
                }
                if (search.budget.exhausted()) return RunOutcome::unknown;
            }
            here = prefixes[end - from];
        }
        RunOutcome rest = find(search, &here, end, runsLeft - 1);
        if (rest != RunOutcome::noMatch) return rest;
    }
    return RunOutcome::noMatch;
}

} // namespace

bool isDigestText(const std::string &text)
{
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string plainDigestText(const TextBlock &items)
{
    MD5Context context;
    MD5Init(&context);
    for (size_t i = 0; i < items.size(); ++i)
        md5UpdateBytes(&context, items.at(i).data(), static_cast<int64_t>(items.at(i).size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    char text[33];
    formatDigestText(digest, text);
    return text;
}

long long paddedRuns(const TextBlock &items, const std::string &stored, long long limit)
{
    Digest target;
    if (!readDigestText(stored.c_str(), target.data())) return 0;
    MD5Context context;
    MD5Init(&context);
    for (size_t i = 0; i < items.size(); ++i)
        md5UpdateBytes(&context, items.at(i).data(), static_cast<int64_t>(items.at(i).size()));
    Digest link;
    MD5Final(link.data(), &context);
    for (long long runs = 1; runs <= limit; ++runs) {
        if (link == target) return runs;
        link = paddingLink(link);
    }
    return 0;
}

RunOutcome splitInto(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget)
{
    Search search{items, {}, budget};
    if (!readDigestText(stored.c_str(), search.target.data())) return RunOutcome::noMatch;
    if (budget.exhausted()) return RunOutcome::unknown;
    return find(search, nullptr, 0, runs);
}

} // namespace strovread
