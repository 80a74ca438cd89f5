/*
 * Supplies the missing-value codes and packs values into bytes: 1-bit and 2-bit elements from the
 * low bits up, texts into one block, and wider elements with their bytes reversed. The packing
 * functions take element indexes and check no bounds, so the caller sizes the array. Nothing is
 * kept between calls.
 */
#include "common/writing/values.h"

#include <stdlib.h>
#include <string.h>

extern "C" {

int32_t missingValueInt(void)
{
    return INT32_MIN;
}

double missingValueDouble(void)
{
    const uint64_t bits = 0xFFF0000000000000ull;
    double value;
    // Copying the bytes keeps the exact pattern without breaking the aliasing rules.
    memcpy(&value, &bits, sizeof value);
    return value;
}

float missingValueFloat(void)
{
    const uint32_t bits = 0xFF7FFFFFu;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void setBit(unsigned char *bytes, int32_t index)
{
    // Index 10 is bit 2 of byte 1: 10 >> 3 is 1, 10 & 7 is 2.
    bytes[index >> 3] = static_cast<unsigned char>(bytes[index >> 3] | (1u << (index & 7)));
}

void clearBit(unsigned char *bytes, int32_t index)
{
    bytes[index >> 3] = static_cast<unsigned char>(bytes[index >> 3] & ~(1u << (index & 7)));
}

int32_t testBit(const unsigned char *bytes, int32_t index)
{
    return (bytes[index >> 3] >> (index & 7)) & 1;
}

void setStr4Value(unsigned char *bytes, int32_t index, int32_t code)
{
    int shift = 2 * (index & 3);
    // Clears the old code first, since OR alone would merge the two; index 6 clears bits 4 and 5
    // of byte 1.
    unsigned old = bytes[index >> 2] & ~(3u << shift);
    // code must be 0 to 3: a larger one spills into the neighbouring elements.
    bytes[index >> 2] = static_cast<unsigned char>(old | (static_cast<unsigned>(code) << shift));
}

int32_t getStr4Value(const unsigned char *bytes, int32_t index)
{
    return (bytes[index >> 2] >> (2 * (index & 3))) & 3;
}

} // extern "C"

char *packStringList(const char *const *texts, int32_t count, int64_t *outLength)
{
    int64_t total = 0;
    for (int32_t i = 0; i < count; i++) total += static_cast<int64_t>(strlen(texts[i])) + 1;
    // Leaves room for the extra byte below; *outLength stays unset on failure.
    if (static_cast<uint64_t>(total) > SIZE_MAX - 1) return nullptr;
    char *block = static_cast<char *>(malloc(static_cast<size_t>(total) + 1));
    if (block == nullptr) return nullptr;
    char *at = block;
    for (int32_t i = 0; i < count; i++) {
        size_t n = strlen(texts[i]) + 1;
        memcpy(at, texts[i], n);
        at += n;
    }
    *outLength = total;
    return block;
}

void swapBytes32(int32_t nativeByteOrder, void *values, int64_t count)
{
    if (nativeByteOrder) return;
    uint32_t *v = static_cast<uint32_t *>(values);
    for (int64_t i = 0; i < count; i++) v[i] = __builtin_bswap32(v[i]);
}

void swapBytes64(int32_t nativeByteOrder, void *values, int64_t count)
{
    if (nativeByteOrder) return;
    uint64_t *v = static_cast<uint64_t *>(values);
    // Works in the caller's array, so a second call undoes the first.
    for (int64_t i = 0; i < count; i++) v[i] = __builtin_bswap64(v[i]);
}
