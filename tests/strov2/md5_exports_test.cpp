// The MD5 exports as a host reaches them: the public header's record and the
// library's dynamic symbols, checked against the tests' reference (OpenSSL;
// the portable MD5 on Windows).
#include <gtest/gtest.h>

#include <random>
#include <stddef.h>
#include <string.h>
#include <string>

#include "hostkit/loading.h"
#include "strov2/strov2.h"
#include "tests/support/fixtures.h"

using strovtest::referenceChainedMd5;
using strovtest::referenceMd5;

namespace {

// Function pointers into the loaded library. They stay null when loading or lookup fails, so tests
// check one of them before calling through it.
struct Exports {
    void (*init)(MD5Context *);
    void (*initWithDigest)(MD5Context *, const unsigned char *);
    void (*update)(MD5Context *, const unsigned char *, uint32_t);
    void (*final)(unsigned char *, MD5Context *);
    void (*transform)(uint32_t *, const uint32_t *);
};

// F is deduced from the field, so the cast always has the field's own signature. A failed ASSERT
// returns from this helper only: the caller goes on, and the remaining names are still looked up.
template <typename F>
void resolve(void *library, const char *name, F *&function)
{
    function = reinterpret_cast<F *>(hostkit::findExport(library, name));
    ASSERT_NE(function, nullptr) << name;
}

const Exports &exports()
{
    // The library is loaded once, on first use, and is not unloaded here, because the pointers are
    // valid only while it stays loaded.
    static Exports found = [] {
        Exports e{};
        std::string error;
        void *library = hostkit::loadLibrary(STROV2_LIBRARY, false, error);
        EXPECT_NE(library, nullptr) << error;
        if (library == nullptr) return e;
        resolve(library, "MD5Init", e.init);
        resolve(library, "MD5InitWithDigest", e.initWithDigest);
        resolve(library, "MD5Update", e.update);
        resolve(library, "MD5Final", e.final);
        resolve(library, "MD5Transform", e.transform);
        return e;
    }();
    return found;
}

std::string hex(const unsigned char *digest)
{
    // Room for 32 digits and the terminator. Each step writes two digits and a terminator, which
    // the next step overwrites.
    char text[33];
    for (int i = 0; i < 16; i++) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Ends the context: the final call zeroes it, so it must be initialised again before more bytes
// are fed.
std::string finish(MD5Context &context)
{
    unsigned char digest[16];
    exports().final(digest, &context);
    return hex(digest);
}

// Splits the input into calls of at most piece bytes: ten bytes in pieces of 7 go in as 7 and 3.
// The piece must not be zero, or the loop would not advance.
void feed(MD5Context &context, const std::string &bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        exports().update(&context, reinterpret_cast<const unsigned char *>(bytes.data() + at),
                         static_cast<uint32_t>(n));
    }
}

} // namespace

TEST(Md5Exports, RecordHasTheDocumentedLayout)
{
    // The caller allocates this record, so its size is part of the interface: 16 bytes of state,
    // two 4-byte counters and a 64-byte block make 88.
    EXPECT_EQ(sizeof(MD5Context), 88u);
    EXPECT_EQ(offsetof(MD5Context, state), 0u);
    EXPECT_EQ(offsetof(MD5Context, countLow), 16u);
    EXPECT_EQ(offsetof(MD5Context, countHigh), 20u);
    EXPECT_EQ(offsetof(MD5Context, buffer), 24u);
}

TEST(Md5Exports, DigestsMatchOpenSslInAnyPieces)
{
    ASSERT_NE(exports().final, nullptr);
    std::mt19937 random(5);
    // The lengths sit around MD5's block limits. Padding needs at least nine bytes, so 55 is the
    // longest input that still fits one 64-byte block and 56 already needs a second.
    for (size_t n : {0, 1, 3, 55, 56, 63, 64, 65, 128, 1000}) {
        std::string bytes(n, '\0');
        for (auto &c : bytes) c = static_cast<char>(random());
        // A piece of n + 1 feeds everything in one call and stays above zero for the empty input.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, n + 1}) {
            MD5Context context;
            exports().init(&context);
            feed(context, bytes, piece);
            EXPECT_EQ(finish(context), referenceMd5(bytes)) << "length " << n << " piece " << piece;
        }
    }
}

TEST(Md5Exports, FinalZeroesTheWholeContext)
{
    ASSERT_NE(exports().final, nullptr);
    MD5Context context;
    // Filling the record first makes sure that zeroes found at the end were written by the
    // library.
    memset(&context, 0xA5, sizeof context);
    exports().init(&context);
    // These 28 bytes do not fill a block, so they are still in the buffer when the digest is
    // finished.
    feed(context, "some bytes left in the block", 100);
    unsigned char digest[16];
    exports().final(digest, &context);
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(&context);
    for (size_t i = 0; i < sizeof context; i++) EXPECT_EQ(raw[i], 0) << "byte " << i;
    EXPECT_EQ(hex(digest), referenceMd5("some bytes left in the block"));
}

TEST(Md5Exports, TransformCompressesOneBlockLikeOpenSsl)
{
    ASSERT_NE(exports().transform, nullptr);
    uint32_t block[16];
    for (int i = 0; i < 16; i++) block[i] = 0x9E3779B9u * (i + 1);

    MD5Context context;
    exports().init(&context);
    // Arbitrary counter values, set so that a transform touching them would be noticed.
    context.countLow = 123;
    context.countHigh = 4;
    exports().transform(context.state, block);

    // MD5's standard starting state, the same one that init has put into the context.
    uint32_t reference[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    strovtest::referenceMd5Transform(reference, block);
    EXPECT_EQ(context.state[0], reference[0]);
    EXPECT_EQ(context.state[1], reference[1]);
    EXPECT_EQ(context.state[2], reference[2]);
    EXPECT_EQ(context.state[3], reference[3]);
    // Only the chaining words change.
    EXPECT_EQ(context.countLow, 123u);
    EXPECT_EQ(context.countHigh, 4u);
}

TEST(Md5Exports, InitWithDigestChainsFromAStoredDigest)
{
    ASSERT_NE(exports().initWithDigest, nullptr);
    MD5Context context;
    exports().init(&context);
    feed(context, "abc", 3);
    unsigned char stored[16];
    exports().final(stored, &context);

    // The fill pattern shows which fields seeding writes: the counters turn to zero while the
    // buffer keeps the pattern.
    memset(&context, 0x5A, sizeof context);
    exports().initWithDigest(&context, stored);
    EXPECT_EQ(context.countLow, 0u);
    EXPECT_EQ(context.countHigh, 0u);
    EXPECT_EQ(context.buffer[0], 0x5A); // the block buffer is left as it was
    // Goes in as "xy" and "z", so the seeded context must also carry a partial block across calls.
    feed(context, "xyz", 2);
    EXPECT_EQ(finish(context), referenceChainedMd5(hex(stored), "xyz"));

    // Nothing fed after seeding still compresses one block of padding.
    exports().initWithDigest(&context, stored);
    EXPECT_NE(finish(context), hex(stored));
}
