#include "strovread/digest_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/rules/md5.h"

namespace strovread {

namespace {

using Digest = std::array<unsigned char, 16>;

bool readTarget(const std::string &stored, Digest &target)
{
    return readDigestText(stored.c_str(), target.data()) != 0;
}

/* Feeds item: one unit, and the blocks it completes. */
void feed(MD5Context &context, std::string_view item, DigestBudget &budget)
{
    budget.units -= 1 + unitsPerBlock * static_cast<long long>(((context.countLow & 63u) + item.size()) / 64);
    md5UpdateBytes(&context, item.data(), static_cast<int64_t>(item.size()));
}

/* The digest the context would give, leaving the context as it is: one
   block, or two when the length no longer fits the last one. */
Digest finish(const MD5Context &context, DigestBudget &budget)
{
    budget.units -= (context.countLow & 63u) >= 56 ? 2 * unitsPerBlock : unitsPerBlock;
    MD5Context copy = context;
    Digest out;
    MD5Final(out.data(), &copy);
    return out;
}

/* items [from, to) as one run, chained from seed. */
Digest seeded(const Digest &seed, const TextBlock &items, size_t from, size_t to, DigestBudget &budget)
{
    MD5Context context;
    MD5InitWithDigest(&context, seed.data());
    for (size_t i = from; i < to && !budget.exhausted(); ++i) feed(context, items.at(i), budget);
    return finish(context, budget);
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

/* One run of the exhaustive search: its context, seeded with the digest
   the runs before it gave and fed the items [start, end). */
struct Frame {
    MD5Context context;
    size_t start;
    size_t end;
};

Frame frameAt(const Digest *seed, size_t start)
{
    Frame frame{};
    if (seed)
        MD5InitWithDigest(&frame.context, seed->data());
    else
        MD5Init(&frame.context);
    frame.start = frame.end = start;
    return frame;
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
    if (!readTarget(stored, target)) return 0;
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

RunOutcome steadySplit(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget)
{
    Digest target;
    if (runs < 1 || !readTarget(stored, target)) return RunOutcome::noMatch;
    const long long m = static_cast<long long>(items.size());
    // Each later run adds a names, the first the rest; a from the largest
    // down, so that the first run only grows and is fed once.
    const long long most = runs == 1 ? 0 : m / (runs - 1);
    MD5Context first;
    MD5Init(&first);
    long long fed = 0;
    for (long long a = most; a >= 0; --a) {
        const long long firstEnd = m - a * (runs - 1);
        for (; fed < firstEnd && !budget.exhausted(); ++fed) feed(first, items.at(static_cast<size_t>(fed)), budget);
        Digest link = finish(first, budget);
        long long position = firstEnd;
        for (long long run = 2; run <= runs && !budget.exhausted(); ++run, position += a)
            link = seeded(link, items, static_cast<size_t>(position), static_cast<size_t>(position + a), budget);
        if (budget.exhausted()) return RunOutcome::unknown;
        if (link == target) return RunOutcome::match;
    }
    return RunOutcome::noMatch;
}

long long everySplitCost(const TextBlock &items, long long runs, long long limit)
{
    if (runs < 1) return 0;
    const size_t m = items.size();
    const long double block = unitsPerBlock;
    // Feeding items [i, m) from a fresh context.
    std::vector<long double> feedFrom(m + 1, 0);
    long long bytes = 0;
    for (size_t i = m; i-- > 0;) {
        bytes += static_cast<long long>(items.at(i).size());
        feedFrom[i] = static_cast<long double>(m - i) + block * static_cast<long double>(bytes / 64);
    }
    // paths[i]: the searches that reach the current run with the items
    // before i used up; as everySplit goes: a run with items left tries
    // every end, one with none left chains padding to the end.
    std::vector<long double> paths(m + 1, 0), next(m + 1, 0);
    paths[0] = 1;
    long double cost = 0;
    for (long long run = 0; run < runs; ++run) {
        long double going = 0;
        for (size_t i = 0; i <= m; ++i) {
            const long double n = paths[i];
            if (run == runs - 1)
                cost += n * (feedFrom[i] + block);
            else if (i == m)
                cost += n * block * static_cast<long double>(runs - run);
            else
                cost += n * (feedFrom[i] + block * static_cast<long double>(m - i + 1));
            if (i < m) going += n;
            next[i] = going;
        }
        if (cost > static_cast<long double>(limit)) return limit + 1;
        if (going == 0) break;
        paths.swap(next);
    }
    return static_cast<long long>(cost);
}

RunOutcome everySplit(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget)
{
    Digest target;
    if (runs < 1 || !readTarget(stored, target)) return RunOutcome::noMatch;
    const size_t m = items.size();
    // Depth first, without recursion: a file may tell thousands of runs.
    std::vector<Frame> frames;
    frames.push_back(frameAt(nullptr, 0));
    while (!frames.empty()) {
        if (budget.exhausted()) return RunOutcome::unknown;
        const long long run = static_cast<long long>(frames.size()) - 1;
        Frame &frame = frames.back();
        if (run == runs - 1) {
            // The last run takes what is left.
            for (size_t i = frame.end; i < m && !budget.exhausted(); ++i) feed(frame.context, items.at(i), budget);
            Digest last = finish(frame.context, budget);
            frames.pop_back();
            if (!budget.exhausted() && last == target) return RunOutcome::match;
            continue;
        }
        if (frame.start == m) {
            // Nothing left: this run and every later one add padding only.
            Digest last = finish(frame.context, budget);
            for (long long later = run + 1; later < runs && !budget.exhausted(); ++later) {
                last = paddingLink(last);
                budget.units -= unitsPerBlock;
            }
            frames.pop_back();
            if (!budget.exhausted() && last == target) return RunOutcome::match;
            continue;
        }
        if (frame.end > m) {
            frames.pop_back();
            continue;
        }
        // This run ends before item end; the next run starts there.
        Digest link = finish(frame.context, budget);
        const size_t next = frame.end;
        if (frame.end < m) feed(frame.context, items.at(frame.end), budget);
        ++frame.end;
        frames.push_back(frameAt(&link, next));
    }
    return RunOutcome::noMatch;
}

RunOutcome splitInto(const TextBlock &items, long long runs, const std::string &stored, DigestBudget &budget,
                     bool *tooMany)
{
    if (tooMany) *tooMany = false;
    RunOutcome steady = steadySplit(items, runs, stored, budget);
    if (steady != RunOutcome::noMatch) return steady;
    if (everySplitCost(items, runs, budget.units) > budget.units) {
        if (tooMany) *tooMany = true;
        return RunOutcome::unknown;
    }
    return everySplit(items, runs, stored, budget);
}

std::string splitCountText(size_t names, long long runs)
{
    if (runs < 1) return "0";
    const double n = static_cast<double>(names) + static_cast<double>(runs) - 1;
    const double k = static_cast<double>(runs) - 1;
    const double log10Count = (std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1)) / std::log(10.0);
    if (log10Count >= 9) return "about 10^" + std::to_string(static_cast<long long>(std::floor(log10Count)));
    // C(n, small) built up exactly: every step is itself a binomial.
    const uint64_t small = static_cast<uint64_t>(std::min<double>(k, n - k));
    const uint64_t whole = static_cast<uint64_t>(n);
    uint64_t count = 1;
    for (uint64_t i = 1; i <= small; ++i) count = count * (whole - small + i) / i;
    return std::to_string(count);
}

} // namespace strovread
