#pragma once

// Counts heap allocations and mutex locks made by the current thread while a check is active, to
// show that audio-thread code neither allocates nor locks.

#include <cstdint>

namespace orvel::test
{

class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    /** Ends counting early (before the checks read the counts). */
    void stop() noexcept;

    std::uint64_t allocations() const noexcept;
    std::uint64_t locks() const noexcept;

    /** False in sanitizer builds, whose own interceptors own the lock functions. */
    static bool locksAreCounted() noexcept;
};

} // namespace orvel::test
