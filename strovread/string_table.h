#ifndef STROVREAD_STRING_TABLE_H
#define STROVREAD_STRING_TABLE_H

/* A column's string table as the file stores it: one block of the strings,
   each followed by its NUL. A string never holds a NUL (the table is split
   at them), so the block says everything; where each string starts is
   worked out only when a string is first asked for by its number, and then
   at a cost bounded by the block's size: a table of millions of empty
   strings costs little more than its own bytes. */

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strovread {

struct StringTable {
    std::string bytes; // the stored value up to its last NUL
    size_t count = 0;

    // Built by the first at(). Either every string's start (dense, when
    // that costs no more than the block or the column's codes), or anchors
    // (string anchorIndex[j] starts at byte anchorOffset[j]) every 64
    // strings or 256 bytes, which keep every walk from an anchor short
    // however uneven the strings are.
    mutable bool indexed = false;
    mutable std::vector<uint32_t> starts;
    mutable std::vector<int64_t> anchorIndex;
    mutable std::vector<int64_t> anchorOffset;

    // Built by the first offsets(): 8 bytes a string, so only when asked.
    mutable bool hasOffsets = false;
    mutable std::vector<int64_t> offsetList;

    size_t size() const { return count; }
    /* size() + 1 offsets into bytes: string k is the offsets[k + 1] -
       offsets[k] - 1 bytes at offsets[k]. May throw std::bad_alloc (the
       first call), leaving the table as it was. */
    const std::vector<int64_t> &offsets() const;
    /* String k (k < size()) of a column of rows rows; its bytes are followed
       by a NUL. May throw std::bad_alloc (the first call), leaving the
       table as it was. */
    std::string_view at(size_t k, long long rows) const;
};

/* The table of a stored string_values value, taken over without a copy.
   Bytes after the last NUL belong to no string: they are dropped, and
   endsInNul is false. */
void makeStringTable(std::string value, StringTable &table, bool &endsInNul);

} // namespace strovread

#endif
