/*
 * Checks the MD5 code against referenceMd5, well-known digests and blocks padded by hand, and the
 * hex text of a digest in both directions. A context goes through init, updates and final in that
 * order; helpers cut the input into pieces and turn a finished context into text. The hand-made
 * blocks go straight to MD5Transform, past the buffering and the byte count. They copy the bit
 * count and compare the state words in host byte order, so they expect a little-endian machine.
 */
#include <gtest/gtest.h>

#include <random>
#include <string.h>
#include <string>

#include "common/rules/md5.h"
#include "tests/support/fixtures.h"

using strovtest::referenceMd5;

namespace {

// Finishes the digest, so a context serves one call: MD5Final zeroes it. The text is 32 digits and
// a closing zero, hence 33.
std::string digestText(MD5Context &context)
{
    unsigned char digest[16];
    char text[33];
    MD5Final(digest, &context);
    formatDigestText(digest, text);
    return text;
}

// The piece must be above 0, or the loop would not advance. With no bytes there is no update, and
// the digest comes from init and final alone.
std::string md5InPieces(const std::string &bytes, size_t piece)
{
    MD5Context context;
    MD5Init(&context);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        MD5Update(&context, reinterpret_cast<const unsigned char *>(bytes.data() + at), static_cast<uint32_t>(n));
    }
    return digestText(context);
}

std::string randomBytes(std::mt19937 &random, size_t n)
{
    std::string bytes(n, '\0');
    // Keeps the low 8 bits of each draw. Zero bytes may occur, so the data has to go by length,
    // not by a terminator.
    for (auto &c : bytes) c = static_cast<char>(random());
    return bytes;
}

} // namespace

TEST(Md5, MatchesReferenceAtBlockBoundaries)
{
    std::mt19937 random(7);
    // Padding adds one 0x80 byte and 8 bytes of bit count: 55 + 1 + 8 = 64 just fills a block,
    // while 56 spills into a second. 119 and 120 are the same edge one block on.
    for (size_t n : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096}) {
        std::string bytes = randomBytes(random, n);
        // One more than the length makes a single update, and keeps the piece above 0 at length 0.
        EXPECT_EQ(md5InPieces(bytes, bytes.size() + 1), referenceMd5(bytes)) << "length " << n;
    }
    EXPECT_EQ(md5InPieces("", 1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5InPieces("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5InPieces("abc", 1), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, RandomLengthsInRandomPieces)
{
    std::mt19937 random(11);
    for (int round = 0; round < 200; round++) {
        std::string bytes = randomBytes(random, random() % 5000);
        MD5Context context;
        MD5Init(&context);
        size_t at = 0;
        while (at < bytes.size()) {
            // A draw of 0 makes an update of no bytes, which must leave the digest unchanged.
            size_t n = std::min<size_t>(random() % 300, bytes.size() - at);
            MD5Update(&context, reinterpret_cast<const unsigned char *>(bytes.data() + at), static_cast<uint32_t>(n));
            at += n;
        }
        EXPECT_EQ(digestText(context), referenceMd5(bytes));
    }
}

TEST(Md5, FinalZeroesTheWholeContext)
{
    MD5Context context;
    // A nonzero fill, so that a byte left unwritten up to the end would show in the comparison
    // with zeroes.
    memset(&context, 0xAB, sizeof context);
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char *>("hello world"), 11);
    unsigned char digest[16];
    MD5Final(digest, &context);
    MD5Context zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&context, &zero, sizeof context), 0);
    // 16 bytes of state, 8 of counts and 64 of buffer make 88.
    EXPECT_EQ(sizeof(MD5Context), 88u);
    EXPECT_EQ(offsetof(MD5Context, countLow), 16u);
    EXPECT_EQ(offsetof(MD5Context, buffer), 24u);
}

TEST(Md5, CountCarriesIntoHighWord)
{
    // Start just below the 2^32 wrap: the appended bit count must carry the
    // high word and the top bits of the low word.
    MD5Context context;
    // The update starts at buffer index 48, so the 48 bytes ahead of it are hashed as they stand.
    // Both contexts are zeroed first to make those bytes agree.
    memset(&context, 0, sizeof context);
    MD5Init(&context);
    context.countLow = 0xFFFFFFF0u;
    unsigned char bytes[32] = {1, 2, 3};
    // 0xFFFFFFF0 + 32 = 0x100000010, so the high word becomes 1 and the low word 0x10.
    MD5Update(&context, bytes, 32);
    EXPECT_EQ(context.countHigh, 1u);
    EXPECT_EQ(context.countLow, 0x10u);

    // The same by hand: the buffer index was 0xF0 mod 64 = 48, so the first 16
    // bytes close a block and the other 16 go into the padded last block.
    MD5Context replay;
    memset(&replay, 0, sizeof replay);
    MD5Init(&replay);
    memcpy(replay.buffer + 48, bytes, 16);
    MD5Transform(replay.state, reinterpret_cast<const uint32_t *>(replay.buffer));
    unsigned char last[64] = {0};
    memcpy(last, bytes + 16, 16);
    last[16] = 0x80;
    // (2^32 + 16) * 8 = 2^35 + 128: high word 8, low word 0x80.
    uint64_t bitCount = ((1ull << 32) + 0x10u) * 8;
    memcpy(last + 56, &bitCount, 8);
    MD5Transform(replay.state, reinterpret_cast<const uint32_t *>(last));

    unsigned char digest[16];
    MD5Final(digest, &context);
    EXPECT_EQ(memcmp(digest, replay.state, 16), 0);
}

TEST(Md5, ChainedDigestStartsFromStoredWords)
{
    // D1 = MD5("first run"); the next run continues from D1's words with the
    // byte count of its own names only.
    MD5Context first;
    MD5Init(&first);
    md5UpdateText(&first, "first run");
    unsigned char d1[16];
    MD5Final(d1, &first);

    MD5Context chained;
    // The block built below states 3 * 8 = 24 bits: the 9 bytes of the first run must not be
    // counted.
    MD5InitWithDigest(&chained, d1);
    md5UpdateText(&chained, "xyz");
    unsigned char d2[16];
    MD5Final(d2, &chained);

    // Independently: one padded block over D1's chaining words.
    uint32_t words[4];
    memcpy(words, d1, 16);
    unsigned char block[64] = {'x', 'y', 'z', 0x80};
    uint64_t bits = 3 * 8;
    memcpy(block + 56, &bits, 8);
    MD5Transform(words, reinterpret_cast<const uint32_t *>(block));
    EXPECT_EQ(memcmp(d2, words, 16), 0);

    // Resuming and finishing at once still compresses a padding-only block.
    MD5Context empty;
    MD5InitWithDigest(&empty, d1);
    unsigned char d3[16];
    MD5Final(d3, &empty);
    EXPECT_NE(memcmp(d3, d1, 16), 0);
}

TEST(Md5, TransformOfOneBlockMatchesReference)
{
    // MD5 of 55 bytes is exactly one compression of the padded block.
    std::string bytes(55, 'q');
    unsigned char block[64];
    memcpy(block, bytes.data(), 55);
    block[55] = 0x80;
    uint64_t bits = 55 * 8;
    memcpy(block + 56, &bits, 8);
    MD5Context context;
    MD5Init(&context);
    MD5Transform(context.state, reinterpret_cast<const uint32_t *>(block));
    char text[33];
    formatDigestText(reinterpret_cast<unsigned char *>(context.state), text);
    EXPECT_EQ(std::string(text), referenceMd5(bytes));
}

TEST(DigestText, BothDirections)
{
    unsigned char digest[16];
    // k * 17 gives 0x11, 0x22 and so on up to 0xFF; byte 0 is 0x0A instead, to show that a leading
    // zero digit is written.
    for (int k = 0; k < 16; k++) digest[k] = static_cast<unsigned char>(k == 0 ? 0x0A : k * 17);
    char text[33];
    formatDigestText(digest, text);
    EXPECT_EQ(std::string(text, 2), "0a");
    unsigned char back[16];
    ASSERT_EQ(readDigestText(text, back), 1);
    EXPECT_EQ(memcmp(back, digest, 16), 0);

    ASSERT_EQ(readDigestText("000102030405060708090a0b0c0d0e0f", back), 1);
    for (int k = 0; k < 16; k++) EXPECT_EQ(back[k], k);
    // Upper-case digits are read too, though the text is written in lower case.
    ASSERT_EQ(readDigestText("000102030405060708090A0B0C0D0E0F", back), 1);
    EXPECT_EQ(back[15], 15);
}

TEST(DigestText, RefusesAnythingButThirtyTwoHexDigits)
{
    unsigned char back[16];
    // Besides the short ones: 31 digits, 33 digits, a letter past f, and two leading spaces that
    // keep the length at 32 but that a lenient number parser would skip.
    for (const char *bad : {"", "abc", "000102030405060708090a0b0c0d0e0", "000102030405060708090a0b0c0d0e0f0",
                            "000102030405060708090a0b0c0d0e0g", "  0102030405060708090a0b0c0d0e0f"}) {
        EXPECT_EQ(readDigestText(bad, back), 0) << bad;
    }
    EXPECT_EQ(readDigestText(nullptr, back), 0);
}
