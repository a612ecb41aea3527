// A crawl reads its tables (handled URLs, names, the queue) in no order: at
// tens of thousands of documents most of those reads miss the processor's
// cache of address translations, which covers 512 times more memory in
// large pages than in small ones.
#include "ravelstan/crawl/heap.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr uintptr_t LargePage = (uintptr_t)2 << 20;
uintptr_t From = 0, Until = 0;  // the part of the heap offered so far
}

void HeapPrepare(void)
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (From)
        return;
    // Grown well ahead, the heap has whole large pages nothing has touched
    // yet (memory is taken only when touched). The tables' arrays come from
    // it too, up to the largest threshold allowed: a block mapped apart
    // lies on small pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 8 << 20);
    // Small blocks beyond the thread's cache are merged when freed, not
    // kept in lists that every larger request (a page's text, a file's
    // buffer) first walks and merges, touching each block again.
    mallopt(M_MXFAST, 0);
    From = ((uintptr_t)sbrk(0) + LargePage - 1) & ~(LargePage - 1);
    Until = From;
    HeapGrown();
#endif
}

void HeapGrown(void)
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (!From)
        return;
    uintptr_t top = (uintptr_t)sbrk(0);
    if (top <= Until)
        return;
    madvise((void *)From, top - From, MADV_HUGEPAGE);
    Until = top;
#endif
}
