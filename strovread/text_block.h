#ifndef STROVREAD_TEXT_BLOCK_H
#define STROVREAD_TEXT_BLOCK_H

/* A list of texts in one block, the form strov_labels hands out: text i is
   bytes[offsets[i], offsets[i + 1] - 1), each followed by a NUL, so that a
   text holding a NUL byte is exact and a C caller can use any one as a
   string; nulls marks those stored as NULL (empty in the block). One block
   instead of a string per text: a million labels are three allocations. */

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace strovread {

/* Asks for huge pages under a large block the reader hands out (Linux's
   transparent huge pages, where the system allows them under a request):
   the caller's first touch of a label block of 2·10^6 labels is then a few
   dozen page faults instead of some 13,000, about a quarter of the read.
   Advice only: nothing changes where it is refused. */
inline void adviseHugePages(void *block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t huge = size_t{2} << 20;
    if (bytes < 4 * huge) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

/* A growing array of plain values that a caller may also write in place:
   std::vector zero-fills what resize adds, and std::string's append costs
   about 4 ns a label more, a tenth of what SQLite takes to hand one out.
   Room reserved but not yet written costs no page of memory. Memory from
   operator new, as the rest of the reader's. */
template <typename T>
class PlainArray {
    static_assert(std::is_trivially_copyable<T>::value, "the values are copied as bytes");

public:
    PlainArray() = default;
    PlainArray(const PlainArray &) = delete;
    PlainArray &operator=(const PlainArray &) = delete;
    PlainArray(PlainArray &&other) noexcept { swap(other); }
    PlainArray &operator=(PlainArray &&other) noexcept
    {
        PlainArray moved(static_cast<PlainArray &&>(other));
        swap(moved);
        return *this;
    }
    ~PlainArray() { ::operator delete(data_); }

    T *data() { return data_; }
    const T *data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }

    /* Room for n values in all; may throw std::bad_alloc. */
    void reserve(size_t n)
    {
        if (n > capacity_) regrow(n);
    }
    void push_back(T value)
    {
        if (size_ == capacity_) regrow(grown(1));
        data_[size_++] = value;
    }
    /* Adds n values and keeps a zero value after the last, within the
       memory (so a block of chars is a C string). */
    void appendBeforeZero(const T *values, size_t n)
    {
        if (n >= capacity_ - size_) regrow(grown(n + 1));
        if (n != 0) std::memcpy(data_ + size_, values, n * sizeof(T));
        size_ += n;
        data_[size_] = T();
    }
    /* n more values, not yet written: where they start (the caller writes
       them all). */
    T *extend(size_t n)
    {
        if (n > capacity_ - size_) regrow(grown(n));
        size_ += n;
        return data_ + size_ - n;
    }
    /* No values, the memory kept for the next ones. */
    void clear() { size_ = 0; }

private:
    size_t grown(size_t more) const
    {
        if (more > std::numeric_limits<size_t>::max() / sizeof(T) - size_) throw std::bad_alloc();
        const size_t twice = capacity_ < std::numeric_limits<size_t>::max() / sizeof(T) / 2 ? 2 * capacity_ : 0;
        return size_ + more > twice ? size_ + more : twice;
    }
    void regrow(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        T *moved = static_cast<T *>(::operator new(n * sizeof(T)));
        adviseHugePages(moved, n * sizeof(T));
        if (size_ != 0) std::memcpy(moved, data_, size_ * sizeof(T));
        ::operator delete(data_);
        data_ = moved;
        capacity_ = n;
    }
    void swap(PlainArray &other) noexcept
    {
        T *data = data_;
        size_t size = size_, capacity = capacity_;
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = data;
        other.size_ = size;
        other.capacity_ = capacity;
    }

    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

struct TextBlock {
    PlainArray<char> bytes;
    PlainArray<int64_t> offsets;
    PlainArray<unsigned char> nulls;

    TextBlock() { clear(); }
    size_t size() const { return nulls.size(); }
    std::string_view at(size_t i) const
    {
        return {bytes.data() + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i] - 1)};
    }
    /* No texts, the memory kept for the next ones; every pointer non-null
       even then, since a null one tells the caller "none". The block keeps
       a NUL after its end too, so that even an empty one is a C string. */
    void clear()
    {
        bytes.clear();
        offsets.clear();
        nulls.clear();
        bytes.appendBeforeZero(nullptr, 0);
        nulls.reserve(1);
        offsets.push_back(0);
    }
    void add(std::string_view text, bool isNull)
    {
        bytes.appendBeforeZero(text.data(), text.size());
        bytes.appendBeforeZero("", 1);
        offsets.push_back(static_cast<int64_t>(bytes.size()));
        nulls.push_back(isNull);
    }
    /* The same for a text followed by its NUL, as SQLite hands texts out:
       one copy of length + 1 bytes. */
    void addTerminated(const char *text, size_t length, bool isNull)
    {
        bytes.appendBeforeZero(text ? text : "", text ? length + 1 : 1);
        offsets.push_back(static_cast<int64_t>(bytes.size()));
        nulls.push_back(isNull);
    }
};

} // namespace strovread

#endif
