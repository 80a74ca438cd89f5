#ifndef STROV_TESTS_GUARD_PAGE_H
#define STROV_TESTS_GUARD_PAGE_H

/* Host arrays that end right before an unreadable page, so that a library
   reading one byte past what it was given crashes the test. */

#include <cstddef>
#include <cstring>

namespace strovtest {

class GuardedBytes {
public:
    /* size bytes (0 allowed: data() then points at the guard page itself),
       copied from bytes when it is not null, zero otherwise. */
    GuardedBytes(const void *bytes, size_t size);
    explicit GuardedBytes(size_t size) : GuardedBytes(nullptr, size) {}
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    unsigned char *data() const { return data_; }
    size_t size() const { return size_; }
    template <typename T>
    T *as() const
    {
        return reinterpret_cast<T *>(data_);
    }

private:
    unsigned char *base_ = nullptr;
    size_t mapped_ = 0;
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace strovtest

#endif
