#ifndef STROV_COMMON_FORMAT_KINDS_H
#define STROV_COMMON_FORMAT_KINDS_H

/* The column kinds of the three dataset formats, defined once: the codes of
   col_data.type, how a kind's blob lays out its rows, and how the blob's
   length and the row count follow from each other. The writers, the rules
   and the reader all take them from here; nothing allocates or throws, so
   the writers compile it in. */

#include <stdint.h>

/* col_data.type in version 1. */
namespace v1 {
constexpr int32_t typeBoolBytes = 0;  /* one byte a row */
constexpr int32_t typePackedBool = 1; /* 32-bit words packed by the host */
constexpr int32_t typeInt32 = 2;
constexpr int32_t typeDouble = 3;
constexpr int32_t typeString = 4; /* 32-bit codes into a string table */
constexpr int32_t typeStr4 = 5;   /* 2-bit codes */
} // namespace v1

/* col_data.type in versions 2 and 3. */
namespace v23 {
constexpr int32_t typeBool = 1; /* bit-packed */
constexpr int32_t typeInt32 = 2;
constexpr int32_t typeDouble = 3;
constexpr int32_t typeFloat = 4;
constexpr int32_t typeString = 5; /* 32-bit codes into a string table */
constexpr int32_t typeStr4 = 21;  /* 2-bit codes */
} // namespace v23

/* A version-3 Str4 column of this format has no string table. */
constexpr int32_t str4FormatWithoutTable = 3;

/* How a kind's blob holds its rows. */
enum KindLayout {
    kindUnknown, /* no kind of its version */
    kindFixed,   /* elementSize bytes a row */
    kindBits,    /* bit-packed booleans: ceil(N/8) bytes */
    kindCodes,   /* 2-bit Str4 codes: ceil(N/4) bytes */
    kindWords, /* version 1's packed boolean words: whole 32-bit words, at least ceil(N/32), as many as the host chose */
};

struct KindShape {
    KindLayout layout;
    int elementSize; /* bytes a row of a kindFixed kind; 0 else */
};

inline KindShape kindShape(int version, int64_t type)
{
    if (version == 1) {
        switch (type) {
            case v1::typeBoolBytes:
                return {kindFixed, 1};
            case v1::typePackedBool:
                return {kindWords, 0};
            case v1::typeInt32:
            case v1::typeString:
                return {kindFixed, 4};
            case v1::typeDouble:
                return {kindFixed, 8};
            case v1::typeStr4:
                return {kindCodes, 0};
        }
        return {kindUnknown, 0};
    }
    switch (type) {
        case v23::typeBool:
            return {kindBits, 0};
        case v23::typeInt32:
        case v23::typeFloat:
        case v23::typeString:
            return {kindFixed, 4};
        case v23::typeDouble:
            return {kindFixed, 8};
        case v23::typeStr4:
            return {kindCodes, 0};
    }
    return {kindUnknown, 0};
}

/* Bytes a blob of this kind takes for rows rows; -1 where no length follows
   from the rows: no kind, or packed words, whose count the host chose. */
inline int64_t bytesForRows(KindShape kind, int64_t rows)
{
    switch (kind.layout) {
        case kindFixed:
            return kind.elementSize * rows;
        case kindBits:
            return (rows + 7) / 8;
        case kindCodes:
            return (rows + 3) / 4;
        default:
            return -1;
    }
}

inline int64_t bytesForRows(int version, int64_t type, int64_t rows)
{
    return bytesForRows(kindShape(version, type), rows);
}

/* Whether a blob of length bytes of this kind holds rows rows. */
inline bool holdsRows(KindShape kind, int64_t length, int64_t rows)
{
    if (kind.layout == kindWords) return length % 4 == 0 && 8 * length >= rows;
    return kind.layout != kindUnknown && bytesForRows(kind, rows) == length;
}

/* The row counts a blob of length bytes of this kind can hold: every count
   from low to high, one when they are equal, none when low > high. A fixed
   width gives the count exactly; bit-packed and 2-bit codes within 8 or 4
   rows; packed words any count up to their bits. */
struct RowsHeld {
    int64_t low;
    int64_t high;
};

inline RowsHeld rowsHeld(KindShape kind, int64_t length)
{
    const RowsHeld none = {1, 0};
    if (length == 0) return kind.layout == kindUnknown ? none : RowsHeld{0, 0};
    switch (kind.layout) {
        case kindFixed:
            return length % kind.elementSize == 0 ? RowsHeld{length / kind.elementSize, length / kind.elementSize}
                                                  : none;
        case kindBits:
            return {8 * length - 7, 8 * length};
        case kindCodes:
            return {4 * length - 3, 4 * length};
        case kindWords:
            return length % 4 == 0 ? RowsHeld{0, 8 * length} : none;
        default:
            return none;
    }
}

#endif
