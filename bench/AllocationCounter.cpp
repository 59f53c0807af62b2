/*
 * Replaces the global operator new and delete so that each thread keeps its own allocation count,
 * held bytes and peak. Both sides charge the size malloc_usable_size reports, so a block freed on
 * the thread that allocated it takes off what it added.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
thread_local long allocationCount = 0;
thread_local long long heapBytes = 0, peakHeapBytes = 0;

void countFree (void* p) noexcept
{
    if (p != nullptr)
        heapBytes -= (long long) malloc_usable_size (p);
}
} // namespace

long orvel::bench::threadAllocations() noexcept
{
    return allocationCount;
}

long long orvel::bench::threadHeapBytes() noexcept
{
    return heapBytes;
}

long long orvel::bench::threadPeakHeapBytes() noexcept
{
    return peakHeapBytes;
}

void orvel::bench::resetThreadPeakHeapBytes() noexcept
{
    peakHeapBytes = heapBytes;
}

void* operator new (std::size_t size)
{
    ++allocationCount;
    // A request for 0 bytes asks malloc for 1, because operator new must not return null.
    if (void* p = std::malloc (size == 0 ? 1 : size))
    {
        heapBytes += (long long) malloc_usable_size (p);
        if (heapBytes > peakHeapBytes)
            peakHeapBytes = heapBytes;
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

// The pairing is right (malloc in new, free in delete); GCC cannot see that once it inlines both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept
{
    // The size can be read only while the block is still allocated, so the count comes before the
    // free.
    countFree (p);
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
#pragma GCC diagnostic pop
