#ifndef STROVREAD_TEXT_BLOCK_H
#define STROVREAD_TEXT_BLOCK_H

/* A list of texts in one block, the form strov_labels hands out: text i is
   bytes[offsets[i], offsets[i + 1] - 1), each followed by a NUL, so that a
   text holding a NUL byte is exact and a C caller can use any one as a
   string; nulls marks those stored as NULL (empty in the block). One block
   instead of a string per text: a million labels are two allocations. */

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strovread {

struct TextBlock {
    std::string bytes;
    std::vector<int64_t> offsets = {0};
    std::vector<unsigned char> nulls;

    size_t size() const { return nulls.size(); }
    std::string_view at(size_t i) const
    {
        return {bytes.data() + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i] - 1)};
    }
    void add(std::string_view text, bool isNull)
    {
        bytes.append(text.data(), text.size());
        bytes += '\0';
        offsets.push_back(static_cast<int64_t>(bytes.size()));
        nulls.push_back(isNull);
    }
    /* The same for a text followed by its NUL, as SQLite hands texts out:
       one copy of length + 1 bytes. */
    void addTerminated(const char *text, size_t length, bool isNull)
    {
        if (text)
            bytes.append(text, length + 1);
        else
            bytes += '\0';
        offsets.push_back(static_cast<int64_t>(bytes.size()));
        nulls.push_back(isNull);
    }
};

} // namespace strovread

#endif
