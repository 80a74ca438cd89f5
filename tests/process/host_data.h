#ifndef STROV_TESTS_PROCESS_HOST_DATA_H
#define STROV_TESTS_PROCESS_HOST_DATA_H

/* The values every version's datasets are made of: 11 rows, so that neither
   the bit-packed nor the 2-bit arrays fill their last byte. */

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace strovhost {

constexpr int32_t rowCount = 11;

struct Values {
    int32_t ints[rowCount];
    float floats[rowCount];
    float otherFloats[rowCount];
    double doubles[rowCount];
    int32_t codes[rowCount];
    const char *labels[rowCount];
    const char *otherLabels[rowCount];
};

inline Values makeValues(int32_t missingInt, float missingFloat, double missingDouble)
{
    static const char *labels[rowCount] = {
        "r0", "r1 it's", "", "r\xc3\xa9\xe2\x82\xac", "r4", "r5", "a much longer row label", "r7", "r8", "r9", "r10"};
    static const char *otherLabels[rowCount] = {"s0", "s1", "s2", "s3", "s4",       "s5",
                                                "s6", "s7", "s8", "s9", "s10 \"q\""};
    Values v{};
    for (int32_t i = 0; i < rowCount; ++i) {
        v.ints[i] = i * 1000003 - 7;
        // Exact in binary, so that no host rounding can differ between builds.
        v.floats[i] = static_cast<float>(i) * 0.375f - 1.5f;
        v.otherFloats[i] = static_cast<float>(i) * 0.25f + 100.0f;
        v.doubles[i] = std::ldexp(static_cast<double>(i) - 5.5, i * 60);
        v.codes[i] = i % 3;
        v.labels[i] = labels[i];
        v.otherLabels[i] = otherLabels[i];
    }
    v.ints[5] = missingInt;
    v.ints[6] = INT32_MAX;
    v.floats[3] = missingFloat;
    v.floats[4] = -0.0f;
    v.doubles[4] = missingDouble;
    v.doubles[7] = std::nan("");
    v.doubles[8] = 5e-324;
    v.codes[9] = -1;
    return v;
}

static const char *const stringTable[] = {"red", "", "gr\xc3\xbcn"};
static const char *const fourStrings[] = {"a", "b'c", "", "d\xc3\xa9"};
static const char *const fiveStrings[] = {"a", "b", "c", "d", "e"};

/* Datasets large enough for the large pages: 10^5 rows, with labels, and one
   value past 32 MiB of ints, which go in as a zero-filled row whose pages are
   held back until their data are written. Some of those ints are zero over a
   few pages, so that pages of data look like the zero-filled ones. */
constexpr int32_t pagedRows = 100000;
constexpr int32_t largeRows = 8388609;

struct ManyValues {
    std::vector<int32_t> ints;
    std::vector<unsigned char> bits;
    std::vector<std::string> labelTexts;
    std::vector<const char *> labels;
};

inline ManyValues makeManyValues(int32_t n, bool withLabels)
{
    ManyValues v;
    v.ints.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        v.ints[static_cast<size_t>(i)] =
            i / 65536 % 7 == 3 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u);
    }
    v.bits.assign((static_cast<size_t>(n) + 7) / 8, 0x6b);
    if (withLabels) {
        for (int32_t i = 0; i < n; ++i)
            v.labelTexts.push_back("row " + std::to_string(i) + (i % 5 == 0 ? " \xc3\xa9" : ""));
        for (const std::string &t : v.labelTexts) v.labels.push_back(t.c_str());
    }
    return v;
}

} // namespace strovhost

#endif
