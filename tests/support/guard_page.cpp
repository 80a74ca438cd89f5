/*
 * Maps whole pages, makes the last one inaccessible and places the bytes flush against it, so the
 * first access past the end faults. The constructor aborts the program when the system refuses the
 * memory; the destructor returns the whole mapping.
 */
#include "tests/support/guard_page.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace strovtest {

namespace {

size_t pageSize()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

} // namespace

GuardedBytes::GuardedBytes(const void *bytes, size_t size) : size_(size)
{
    const size_t page = pageSize();
    // Rounds up to whole pages. With 4096-byte pages, 5000 bytes give 8192 readable and data_
    // starts at offset 3192; 0 bytes give 0, leaving the guard page alone.
    const size_t readable = (size + page - 1) / page * page;
    mapped_ = readable + page;
#ifdef _WIN32
    void *mapping = VirtualAlloc(nullptr, mapped_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    if (mapping == nullptr || !VirtualProtect(static_cast<char *>(mapping) + readable, page, PAGE_NOACCESS, &old))
        abort();
#else
    void *mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED || mprotect(static_cast<char *>(mapping) + readable, page, PROT_NONE) != 0) abort();
#endif
    base_ = static_cast<unsigned char *>(mapping);
    data_ = base_ + readable - size;
    if (bytes != nullptr && size > 0) memcpy(data_, bytes, size);
}

GuardedBytes::~GuardedBytes()
{
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

} // namespace strovtest
