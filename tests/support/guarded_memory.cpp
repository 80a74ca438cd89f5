/*
 * Hands out memory blocks whose last byte touches an inaccessible page, and builds texts and
 * pointer arrays on top of them. Each block owns its mapping, passes it on when moved and unmaps
 * it when destroyed. release and restore switch the readable pages off and on while the guard page
 * stays closed.
 */
#include "tests/support/guarded_memory.h"

#include <cstdlib>
#include <cstring>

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

// Memory the tests cannot do without: a failure ends the test program.
void protect(char *at, size_t length, bool readable)
{
    // A block of size 0 has no readable pages, so release and restore arrive with length 0; an
    // empty range must not reach the system call, whose failure aborts.
    if (length == 0) return;
#ifdef _WIN32
    DWORD previous;
    if (!VirtualProtect(at, length, readable ? PAGE_READWRITE : PAGE_NOACCESS, &previous)) abort();
#else
    if (mprotect(at, length, readable ? PROT_READ | PROT_WRITE : PROT_NONE) != 0) abort();
#endif
}

} // namespace

GuardedBytes::GuardedBytes(size_t size) : size_(size)
{
    const size_t page = pageSize();
    const size_t readable = (size + page - 1) / page * page;
    mapped_ = readable + page;
#ifdef _WIN32
    base_ = static_cast<char *>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) abort();
#else
    void *at = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) abort();
    base_ = static_cast<char *>(at);
#endif
    protect(base_ + readable, page, false);
    // The end is page-aligned, not the start: as<T>() is aligned only when size is a multiple of
    // T's alignment.
    data_ = base_ + readable - size;
}

GuardedBytes::GuardedBytes(const void *bytes, size_t size) : GuardedBytes(size)
{
    if (bytes != nullptr && size > 0) memcpy(data_, bytes, size);
}

GuardedBytes::GuardedBytes(GuardedBytes &&other) noexcept
    : base_(other.base_), mapped_(other.mapped_), data_(other.data_), size_(other.size_)
{
    // A null base_ tells the destructor that the mapping now belongs to the new object.
    other.base_ = nullptr;
    other.mapped_ = 0;
}

GuardedBytes::~GuardedBytes()
{
    if (base_ == nullptr) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

void GuardedBytes::release()
{
    // The content survives until restore, since only the protection changes.
    protect(base_, mapped_ - pageSize(), false);
}

void GuardedBytes::restore()
{
    protect(base_, mapped_ - pageSize(), true);
}

GuardedBytes guardedText(const std::string &text, size_t room)
{
    // The text "abc" with room 10 takes 11 bytes: 3 of text, then 8 zeros.
    const size_t length = text.size() > room ? text.size() : room;
    GuardedBytes bytes(length + 1);
    memset(bytes.data(), 0, length + 1);
    memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

GuardedTexts::GuardedTexts(const std::vector<std::string> &texts) : pointers_(texts.size())
{
    blocks_.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        blocks_.push_back(guardedText(texts[i]));
        // Points into the mapping, which keeps its address when a block is moved.
        pointers_[i] = blocks_[i].data();
    }
}

} // namespace strovtest
