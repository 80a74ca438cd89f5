#ifndef STROV_COMMON_MD5_H
#define STROV_COMMON_MD5_H

/* Running MD5 (RFC 1321) over the names a dataset stores, resumable from a
   stored digest. The version-2 library exports these five operations; the
   version-3 library keeps them internal. */

#include <stdint.h>

#include "common/rules/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version-2 public header carries the same record for its hosts; the
   guard keeps one definition when both are included. */
#ifndef STROV_MD5_CONTEXT_DEFINED
#define STROV_MD5_CONTEXT_DEFINED
typedef struct MD5Context {
    uint32_t state[4];        /* chaining words A, B, C, D */
    uint32_t countLow;        /* bytes fed, modulo 2^32 */
    uint32_t countHigh;       /* carries of countLow */
    unsigned char buffer[64]; /* the block not yet compressed */
} MD5Context;
#endif

STROV_EXPORT void MD5Init(MD5Context *context);
STROV_EXPORT void MD5InitWithDigest(MD5Context *context, const unsigned char *digest);
STROV_EXPORT void MD5Update(MD5Context *context, const unsigned char *data, uint32_t length);
STROV_EXPORT void MD5Final(unsigned char *digest, MD5Context *context);
STROV_EXPORT void MD5Transform(uint32_t *state, const uint32_t *block);

#ifdef __cplusplus
}
#endif

/* 32 lower-case hexadecimal digits and a NUL. */
void formatDigestText(const unsigned char *digest, char *text);

/* Reads a digest text back into 16 bytes. Returns 0 unless the text is exactly
   32 hexadecimal digits (either case); nothing past a NUL is read. */
int readDigestText(const char *text, unsigned char *digest);

/* Feeds a NUL-terminated name, without its NUL, in pieces that fit the 32-bit
   length of MD5Update. */
void md5UpdateText(MD5Context *context, const char *text);
void md5UpdateBytes(MD5Context *context, const void *bytes, int64_t length);

#endif
