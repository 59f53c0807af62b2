#pragma once

namespace orvel::bench
{

/** Heap allocations made so far by the calling thread, counted by the benchmark program's
    replacement of the global operator new (other threads, such as a logger's writer, do not count). */
long threadAllocations() noexcept;

/** Heap bytes the calling thread holds now through operator new (as the allocator sizes the
    blocks; blocks it frees that another thread allocated count against it). */
long long threadHeapBytes() noexcept;

/** The most the calling thread held since the last reset. */
long long threadPeakHeapBytes() noexcept;

/** Starts the calling thread's peak afresh from what it holds now. */
void resetThreadPeakHeapBytes() noexcept;

} // namespace orvel::bench
