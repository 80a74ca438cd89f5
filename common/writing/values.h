#ifndef STROV_COMMON_VALUES_H
#define STROV_COMMON_VALUES_H

/* Missing-value codes, bit and 2-bit packing (exported by the libraries that
   list them), and the internal string-list and byte-order helpers. */

#include <stdint.h>

#include "common/rules/export.h"

#ifdef __cplusplus
extern "C" {
#endif

STROV_EXPORT int32_t missingValueInt(void);
STROV_EXPORT double missingValueDouble(void);
STROV_EXPORT float missingValueFloat(void);
STROV_EXPORT void setBit(unsigned char *bytes, int32_t index);
STROV_EXPORT void clearBit(unsigned char *bytes, int32_t index);
STROV_EXPORT int32_t testBit(const unsigned char *bytes, int32_t index);
STROV_EXPORT void setStr4Value(unsigned char *bytes, int32_t index, int32_t code);
STROV_EXPORT int32_t getStr4Value(const unsigned char *bytes, int32_t index);

#ifdef __cplusplus
}
#endif

/* The string-list blob of count texts: each text with its NUL, back to back.
   Returns a malloc'd block (at least one byte, so that an empty list is still
   a non-null pointer and binds as a zero-length value, not NULL) and its
   length in *outLength, or null when it cannot be allocated. The length is
   64-bit so that a list past SQLite's limit is refused by SQLite itself. */
char *packStringList(const char *const *texts, int32_t count, int64_t *outLength);

/* Whether count texts are there to read: a null array or entry would be read
   as a text, so writers refuse it (SQLITE_MISUSE) before writing anything. */
inline int textsPresent(const char *const *texts, int32_t count)
{
    if (count > 0 && texts == nullptr) return 0;
    for (int32_t i = 0; i < count; i++) {
        if (texts[i] == nullptr) return 0;
    }
    return 1;
}

/* Reverse each of the first count 4-byte (8-byte) elements in place when
   nativeByteOrder is 0; do nothing when it is 1. */
void swapBytes32(int32_t nativeByteOrder, void *values, int64_t count);
void swapBytes64(int32_t nativeByteOrder, void *values, int64_t count);

#endif
