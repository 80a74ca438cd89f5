// The portable MD5, the Windows tests' reference, against OpenSSL's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "tests/support/fixtures.h"
#include "tests/support/reference_md5.h"

using namespace strovtest;

TEST(PortableMd5, MatchesOpenSslAtEveryLengthAroundTheBlocks)
{
    // The fixed seed gives the same bytes on each run, so a failing length can be repeated.
    std::mt19937 random(11);
    // Padding adds at least 9 bytes, so 55 bytes still fit one block and 56 need a second; going
    // to 200 crosses that edge three times.
    for (size_t n = 0; n <= 200; ++n) {
        std::string bytes(n, '\0');
        for (char &c : bytes) c = static_cast<char>(random());
        EXPECT_EQ(portableMd5(bytes), referenceMd5(bytes)) << "length " << n;
    }
}

TEST(PortableMd5, ChainsFromAStoredDigestAsOpenSslDoes)
{
    const std::string stored = referenceMd5("abc");
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        words[i] = 0;
        // The digest text holds each word low byte first, so the bytes are taken from last to
        // first: "90015098" becomes 0x98500190.
        for (int k = 3; k >= 0; --k)
            words[i] = words[i] << 8 | std::stoul(stored.substr(8 * i + 2 * k, 2), nullptr, 16);
    }
    for (const std::string &bytes : std::vector<std::string>{"", "x", std::string(64, 'y'), std::string(130, 'z')})
        EXPECT_EQ(portableMd5(bytes, words), referenceChainedMd5(stored, bytes)) << bytes.size();
}

TEST(PortableMd5, TransformMatchesOpenSsl)
{
    unsigned char block[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i * 37 + 5);
    // The last word is close to 2^32, so additions to it can wrap.
    uint32_t portable[4] = {1, 2, 3, 0xfffffffe};
    uint32_t openssl[4] = {1, 2, 3, 0xfffffffe};
    portableMd5Transform(portable, block);
    referenceMd5Transform(openssl, block);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(portable[i], openssl[i]) << i;
}
