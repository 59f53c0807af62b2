#pragma once

// Counts heap allocations and mutex locks made by the current thread while a check is active, to
// show that audio-thread code neither allocates nor locks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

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

/** Sums the allocations and locks of every device callback while `measuring` is set. Install
    observer() as the device's callback observer (called before and after each callback). */
struct DeviceCallbackCounter
{
    std::atomic<bool> measuring { false };
    std::atomic<std::uint64_t> allocations { 0 }, locks { 0 }, callbacks { 0 };

    std::function<void (bool)> observer()
    {
        return [this] (bool before)
        {
            if (before)
            {
                check.emplace();
                return;
            }
            if (measuring)
            {
                allocations += check->allocations();
                locks += check->locks();
                ++callbacks;
            }
            check.reset();
        };
    }

private:
    std::optional<ScopedRealtimeCheck> check;   // touched only on the device thread
};

} // namespace orvel::test
