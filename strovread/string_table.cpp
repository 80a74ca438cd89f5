/*
 * Splits a stored block at its NULs and finds its strings by number. makeStringTable comes first,
 * since the lookups rely on a block that ends in a NUL and a count that matches it. The first at()
 * builds one of two indexes and the first offsets() a separate list; both write mutable members
 * though const, so calls on one table must not overlap.
 */
#include "strovread/string_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace strovread {

namespace {

const int64_t anchorStrings = 64;
const int64_t anchorBytes = 256;
// Below this many strings a start per string costs nothing worth saving.
const size_t smallTable = 4096;

/* The start of the string after the one at p. */
const char *next(const char *p)
{
    return p + std::strlen(p) + 1;
}

void buildIndex(const StringTable &table, long long rows)
{
    const char *begin = table.bytes.data();
    const char *end = begin + table.bytes.size();
    const unsigned long long indexBytes = 4ull * (table.count + 1);
    // Ten thousand empty strings need 40004 index bytes: with 1000 rows 10000 are allowed, so
    // anchors are used; with 20000 rows 80000 are, so the list is dense.
    const unsigned long long allowed =
        std::max<unsigned long long>(table.bytes.size(), 4ull * static_cast<unsigned long long>(std::max(rows, 0LL)));
    std::vector<uint32_t> starts;
    std::vector<int64_t> anchorIndex, anchorOffset;
    if (table.bytes.size() <= std::numeric_limits<uint32_t>::max() &&
        (table.count <= smallTable || indexBytes <= allowed)) {
        starts.reserve(table.count + 1);
        for (const char *p = begin; p < end; p = next(p)) starts.push_back(static_cast<uint32_t>(p - begin));
        // Closes the last string: "ab" and "c" give 0, 3, 5, so string 1 has 5 - 3 - 1 = 1 byte.
        starts.push_back(static_cast<uint32_t>(table.bytes.size()));
    } else {
        int64_t index = 0, lastIndex = 0, lastOffset = 0;
        anchorIndex.push_back(0);
        anchorOffset.push_back(0);
        for (const char *p = next(begin); p < end; p = next(p)) {
            const int64_t offset = p - begin;
            if (++index - lastIndex >= anchorStrings || offset - lastOffset >= anchorBytes) {
                lastIndex = index;
                lastOffset = offset;
                anchorIndex.push_back(index);
                anchorOffset.push_back(offset);
            }
        }
    }
    // Whatever can throw has run on locals by now, so a failed build leaves indexed false.
    table.starts = std::move(starts);
    table.anchorIndex = std::move(anchorIndex);
    table.anchorOffset = std::move(anchorOffset);
    table.indexed = true;
}

} // namespace

void makeStringTable(std::string value, StringTable &table, bool &endsInNul)
{
    table = StringTable();
    const char *begin = value.data();
    const char *end = begin + value.size();
    const char *p = begin;
    size_t count = 0;
    // At the end memchr searches zero bytes and returns null, so an empty value gives count 0 and
    // endsInNul true.
    while (const void *nul = std::memchr(p, '\0', static_cast<size_t>(end - p))) {
        p = static_cast<const char *>(nul) + 1;
        ++count;
    }
    endsInNul = p == end;
    value.resize(static_cast<size_t>(p - begin));
    table.bytes = std::move(value);
    table.count = count;
}

std::string_view StringTable::at(size_t k, long long rows) const
{
    if (!indexed) buildIndex(*this, rows);
    if (!starts.empty()) return {bytes.data() + starts[k], static_cast<size_t>(starts[k + 1] - starts[k] - 1)};
    const int64_t index = static_cast<int64_t>(k);
    // The first anchor is string 0, so the subtraction cannot wrap. With anchors 0, 64 and 128,
    // string 70 gives j = 1 and six steps.
    const size_t j =
        static_cast<size_t>(std::upper_bound(anchorIndex.begin(), anchorIndex.end(), index) - anchorIndex.begin()) - 1;
    const char *p = bytes.data() + anchorOffset[j];
    for (int64_t i = anchorIndex[j]; i < index; ++i) p = next(p);
    return {p, std::strlen(p)};
}

const std::vector<int64_t> &StringTable::offsets() const
{
    if (hasOffsets) return offsetList;
    std::vector<int64_t> list;
    list.reserve(count + 1);
    list.push_back(0);
    const char *begin = bytes.data();
    const char *end = begin + bytes.size();
    for (const char *p = begin; p < end;) {
        // Never null here, as bytes stops at its last NUL.
        p = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p))) + 1;
        list.push_back(p - begin);
    }
    offsetList = std::move(list);
    hasOffsets = true;
    return offsetList;
}

} // namespace strovread
