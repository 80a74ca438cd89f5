#ifndef STROV_TESTS_SUPPORT_GUARDED_MEMORY_H
#define STROV_TESTS_SUPPORT_GUARDED_MEMORY_H

/* Host memory that ends right before an unreadable page, as a host's arrays
   may: a read of one byte past the end faults at once, in every build. A
   block can also be made unreadable as a whole, as a host that releases it,
   so that a later read faults too. */

#include <cstddef>
#include <string>
#include <vector>

namespace strovtest {

class GuardedBytes {
public:
    /* size bytes (0 allowed: data() then points at the unreadable page
       itself), zero or unset. */
    explicit GuardedBytes(size_t size);
    /* The same holding a copy of size bytes from bytes. */
    GuardedBytes(const void *bytes, size_t size);
    ~GuardedBytes();
    GuardedBytes(GuardedBytes &&other) noexcept;
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    GuardedBytes &operator=(GuardedBytes &&) = delete;

    char *data() const { return data_; }
    size_t size() const { return size_; }
    template <typename T>
    T *as() const
    {
        return reinterpret_cast<T *>(data_);
    }
    /* Every byte of the block becomes unreadable. */
    void release();
    /* Readable again (after release). */
    void restore();

private:
    char *base_ = nullptr;
    size_t mapped_ = 0; /* readable pages and the guard page */
    char *data_ = nullptr;
    size_t size_ = 0;
};

/* count elements of T, the last one right before the unreadable page. */
template <typename T>
class GuardedArray {
public:
    explicit GuardedArray(size_t count) : bytes_(count * sizeof(T)) {}
    T *data() const { return reinterpret_cast<T *>(bytes_.data()); }
    T &operator[](size_t i) const { return data()[i]; }
    size_t size() const { return bytes_.size() / sizeof(T); }

private:
    GuardedBytes bytes_;
};

/* A NUL-terminated text whose NUL is the last readable byte; room gives the
   least number of bytes before the NUL, for texts written into it later. */
GuardedBytes guardedText(const std::string &text, size_t room = 0);

/* Texts each in a guarded block of its own, and the array of their pointers,
   itself ending at an unreadable page. */
class GuardedTexts {
public:
    explicit GuardedTexts(const std::vector<std::string> &texts);
    const char *const *pointers() const { return pointers_.data(); }
    GuardedBytes &block(size_t i) { return blocks_[i]; }

private:
    std::vector<GuardedBytes> blocks_;
    GuardedArray<const char *> pointers_;
};

} // namespace strovtest

#endif
