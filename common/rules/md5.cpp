/*
 * Computes MD5 digests over data fed in pieces, and converts digests to and from 32-digit
 * hexadecimal text. A context is started by MD5Init or MD5InitWithDigest, fed through MD5Update,
 * directly or by the md5Update helpers, and closed by MD5Final. In between it holds the running
 * state, the byte count and the bytes that do not yet fill a 64-byte block; compress folds each
 * full block into the state.
 */
#include "common/rules/md5.h"

#include <string.h>

/* The libraries are built for little-endian x86, where the block words and the
   digest bytes are in memory order. */
static_assert(sizeof(MD5Context) == 88, "MD5Context must hold exactly its six fields");

namespace {

inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Picks the bits of y where x has ones and those of z elsewhere, without needing ~x; MD5_G does
// the same with z choosing between x and y.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an if without braces. The calls rotate
// the roles of a, b, c and d instead of moving values between them.
#define MD5_STEP(f, a, b, c, d, w, k, s)                                                                               \
    (a) += f((b), (c), (d)) + (w) + (k);                                                                               \
    (a) = rotl((a), (s)) + (b)

void compress(uint32_t *state, const unsigned char *bytes)
{
    uint32_t x[16];
    memcpy(x, bytes, sizeof x);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" {

void MD5Init(MD5Context *context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->countLow = 0;
    context->countHigh = 0;
}

// Resumes from a digest as the running state but counts from zero. The length in the padding
// therefore covers just the bytes added afterwards, and the result is not the MD5 of the earlier
// and later data joined.
void MD5InitWithDigest(MD5Context *context, const unsigned char *digest)
{
    memcpy(context->state, digest, 16);
    context->countLow = 0;
    context->countHigh = 0;
}

void MD5Update(MD5Context *context, const unsigned char *data, uint32_t length)
{
    uint32_t old = context->countLow;
    context->countLow = old + length;
    // A sum smaller than the old value means the low word wrapped, which is the carry. The count
    // is in bytes, not bits.
    if (context->countLow < old) context->countHigh++;

    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 stay in the buffer. A
    // block is compressed as soon as it is full, so fewer than 64 bytes are left waiting.
    uint32_t index = old & 63;
    uint32_t space = 64 - index;
    if (length < space) {
        memcpy(context->buffer + index, data, length);
        return;
    }
    memcpy(context->buffer + index, data, space);
    compress(context->state, context->buffer);
    data += space;
    length -= space;
    // Whole blocks still pass through the context's buffer, so the caller's
    // alignment never matters.
    while (length >= 64) {
        memcpy(context->buffer, data, 64);
        compress(context->state, context->buffer);
        data += 64;
        length -= 64;
    }
    memcpy(context->buffer, data, length);
}

void MD5Final(unsigned char *digest, MD5Context *context)
{
    uint32_t index = context->countLow & 63;
    context->buffer[index] = 0x80;
    // The last 8 bytes of the final block hold the length, so the 0x80 mark must fall at index 55
    // or before. With 60 bytes waiting, the mark and zeros finish this block and a second one
    // carries the length.
    if (index <= 55) {
        memset(context->buffer + index + 1, 0, 55 - index);
    } else {
        memset(context->buffer + index + 1, 0, 63 - index);
        compress(context->state, context->buffer);
        memset(context->buffer, 0, 56);
    }
    // Bytes become bits by a shift of 3 across both words: 2^29 bytes give a low word of 0 and a
    // high word of 1. The padding went straight into the buffer, so it is not counted.
    uint32_t bits[2] = {context->countLow << 3, (context->countHigh << 3) | (context->countLow >> 29)};
    memcpy(context->buffer + 56, bits, 8);
    compress(context->state, context->buffer);
    memcpy(digest, context->state, 16);
    // The wiped context must be initialised again before it takes more data.
    memset(context, 0, sizeof *context);
}

void MD5Transform(uint32_t *state, const uint32_t *block)
{
    compress(state, reinterpret_cast<const unsigned char *>(block));
}

} // extern "C"

// The high half of each byte comes first, so 0xa7 becomes "a7". text needs room for 33 bytes.
void formatDigestText(const unsigned char *digest, char *text)
{
    static const char digits[] = "0123456789abcdef";
    for (int k = 0; k < 16; k++) {
        text[2 * k] = digits[digest[k] >> 4];
        text[2 * k + 1] = digits[digest[k] & 15];
    }
    text[32] = '\0';
}

// Digits of either case are taken, "A7" giving 10 * 16 + 7 = 167. The bytes are gathered apart, so
// digest is untouched unless 1 is returned.
int readDigestText(const char *text, unsigned char *digest)
{
    if (text == nullptr) return 0;
    unsigned char bytes[16];
    for (int k = 0; k < 16; k++) {
        int high = hexValue(text[2 * k]);
        if (high < 0) return 0; // also stops at a NUL before position 2k+1 is read
        int low = hexValue(text[2 * k + 1]);
        if (low < 0) return 0;
        bytes[k] = static_cast<unsigned char>(high * 16 + low);
    }
    if (text[32] != '\0') return 0;
    memcpy(digest, bytes, 16);
    return 1;
}

// The closing NUL is not hashed, so texts fed in turn run together: "ab" then "c" equals "a" then
// "bc".
void md5UpdateText(MD5Context *context, const char *text)
{
    md5UpdateBytes(context, text, static_cast<int64_t>(strlen(text)));
}

void md5UpdateBytes(MD5Context *context, const void *bytes, int64_t length)
{
    const unsigned char *at = static_cast<const unsigned char *>(bytes);
    while (length > 0) {
        // MD5Update takes a 32-bit length, so long data goes in pieces of at most 2^31 bytes: 5 *
        // 2^30 bytes go as 2^31, 2^31 and 2^30.
        uint32_t piece = length > 0x80000000 ? 0x80000000u : static_cast<uint32_t>(length);
        MD5Update(context, at, piece);
        at += piece;
        length -= piece;
    }
}
