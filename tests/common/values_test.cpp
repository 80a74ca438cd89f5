/*
 * Pins the byte-level results of the value helpers with literals: the place of bits and two-bit
 * codes in a byte, the exact missing values, the layout of a packed string list and byte swapping.
 * The tests share no state, and each works on small buffers of its own.
 */
#include <cmath>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>

#include "common/writing/values.h"

TEST(Bits, SetClearTest)
{
    unsigned char bytes[2] = {0, 0};
    setBit(bytes, 0);
    EXPECT_EQ(bytes[0], 0x01);
    bytes[0] = 0;
    // Bits count from the low end of each byte, so bit 7 is 0x80 and bit 8 is the lowest of the
    // next byte.
    setBit(bytes, 7);
    EXPECT_EQ(bytes[0], 0x80);
    setBit(bytes, 8);
    EXPECT_EQ(bytes[1], 0x01);
    unsigned char full = 0xFF;
    clearBit(&full, 7);
    EXPECT_EQ(full, 0x7F);
    unsigned char high = 0x80;
    EXPECT_EQ(testBit(&high, 7), 1);
    EXPECT_EQ(testBit(&high, 6), 0);
}

TEST(Str4, SetAndGetCodes)
{
    unsigned char bytes[2] = {0, 0};
    // Four codes share a byte: code 5 is in byte 1, two bits up, and 2 << 2 is 0x08.
    setStr4Value(bytes, 5, 2);
    EXPECT_EQ(bytes[1], 0x08);
    // 0xE4 is 11 10 01 00 in binary, so code i has the value i.
    unsigned char mixed = 0xE4;
    for (int i = 0; i < 4; i++) EXPECT_EQ(getStr4Value(&mixed, i), i);
    setStr4Value(&mixed, 2, 3);
    // Writing 1 over 3 needs the old bits cleared first; OR alone would leave 3.
    setStr4Value(&mixed, 2, 1);
    EXPECT_EQ(getStr4Value(&mixed, 2), 1);
    EXPECT_EQ(getStr4Value(&mixed, 0), 0);
    EXPECT_EQ(getStr4Value(&mixed, 1), 1);
    EXPECT_EQ(getStr4Value(&mixed, 3), 3);
}

TEST(MissingValues, ExactBitPatterns)
{
    int32_t i = missingValueInt();
    double d = missingValueDouble();
    float f = missingValueFloat();
    uint32_t ib;
    uint64_t db;
    uint32_t fb;
    memcpy(&ib, &i, 4);
    memcpy(&db, &d, 8);
    memcpy(&fb, &f, 4);
    EXPECT_EQ(ib, 0x80000000u);
    EXPECT_EQ(db, 0xFFF0000000000000ull);
    EXPECT_EQ(fb, 0xFF7FFFFFu);
    // The double's pattern is negative infinity, but the float's is the lowest finite value.
    EXPECT_TRUE(std::isfinite(f));
}

TEST(StringList, PacksTextsWithTheirTerminators)
{
    const char *texts[] = {"a", "", "bc"};
    int64_t length = -1;
    char *block = packStringList(texts, 3, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 6);
    // The explicit length keeps the inner terminators: 2 + 1 + 3 bytes.
    EXPECT_EQ(std::string(block, 6), std::string("a\0\0bc\0", 6));
    free(block);

    block = packStringList(nullptr, 0, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 0);
    free(block);
}

TEST(ByteOrder, SwapsOnlyWhenNotNative)
{
    uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
    swapBytes32(1, words, 2);
    EXPECT_EQ(words[0], 0x01020304u);
    swapBytes32(0, words, 2);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
    uint64_t wide = 0x0102030405060708ull;
    swapBytes64(0, &wide, 1);
    EXPECT_EQ(wide, 0x0807060504030201ull);
}
