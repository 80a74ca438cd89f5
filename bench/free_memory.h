#ifndef STROV_BENCH_FREE_MEMORY_H
#define STROV_BENCH_FREE_MEMORY_H

#include <stddef.h>

/* Touches freeMemoryBytes of fresh memory, in huge pages where the kernel
   gives them, and frees it again: called untimed right before each timed
   run. A virtual machine that hands free memory back to its host pays a fault
   on the host at the first touch of such a page; a run whose page cache or
   heap lands on those pages is charged for it (seen here: 250 ms of kernel
   time for HDF5's 177 MB written in 2 MiB page-cache folios, against 45 ms
   on pages the guest still held). Touching first puts held pages at the
   head of the free lists, so every contender starts alike. */
/* Called by a parent right before it forks a timed child: hands the heap
   memory it freed but kept back to the system. Left kept, it would be the
   child's first allocations, and each page the child writes there would be
   copied from the parent's first, a cost a program of its own never pays. */
void releaseFreedHeap();

constexpr size_t freeMemoryBytes = size_t{512} << 20;
void holdFreeMemory(size_t bytes = freeMemoryBytes);

#endif
