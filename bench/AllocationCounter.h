#pragma once

namespace orvel::bench
{

/** Heap allocations made so far by the calling thread, counted by the benchmark program's
    replacement of the global operator new (other threads, such as a logger's writer, do not count). */
long threadAllocations() noexcept;

} // namespace orvel::bench
