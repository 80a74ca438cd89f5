#include "bench/free_memory.h"

#include <string.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

void holdFreeMemory(size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    // The page cache takes large folios for large writes: ask for huge
    // pages, so that free blocks of that size are the ones touched.
    madvise(p, bytes, MADV_HUGEPAGE);
    memset(p, 1, bytes);
    munmap(p, bytes);
}

void releaseFreedHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
