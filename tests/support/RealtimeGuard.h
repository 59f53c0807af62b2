#pragma once

// Counts heap calls (every malloc-family allocation, reallocation and free, and operator new and
// delete through them) and mutex locks made by the current thread while a check is active, to
// show that audio-thread code neither allocates, frees nor locks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvel::test
{

class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    /** Ends counting early (before the checks read the counts). */
    void stop() noexcept;

    /** Heap calls: allocations, reallocations and frees (a free of null is not one). */
    std::uint64_t allocations() const noexcept;
    /** The frees among allocations(). */
    std::uint64_t frees() const noexcept;
    std::uint64_t locks() const noexcept;

    /** The distinct locks (mutex or rwlock addresses) taken, up to maxLockAddresses of them. */
    static constexpr int maxLockAddresses = 32;
    int numLockedAddresses() const noexcept;
    const void* lockedAddress (int index) const noexcept;
    bool lockedAddressesOverflowed() const noexcept;

    /** False in sanitizer builds, whose own interceptors own the C allocator: there only
        operator new is counted. */
    static bool heapCallsAreCounted() noexcept;
    /** False in sanitizer builds, whose own interceptors own the lock functions. */
    static bool locksAreCounted() noexcept;
};

/** Sums the allocations and locks of every device callback while `measuring` is set. Install
    observer() as the device's callback observer (called before and after each callback).
    When `isKnownLock` is set (before measuring starts), the distinct locks of each callback that
    it does not accept are summed in `unknownLocks`, and the last such address is kept. */
struct DeviceCallbackCounter
{
    std::atomic<bool> measuring { false };
    std::atomic<std::uint64_t> allocations { 0 }, locks { 0 }, callbacks { 0 }, unknownLocks { 0 };
    std::atomic<const void*> lastUnknownLock { nullptr };
    std::function<bool (const void*)> isKnownLock;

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
                if (isKnownLock)
                    countUnknownLocks();
            }
            check.reset();
        };
    }

private:
    void countUnknownLocks() noexcept
    {
        check->stop();
        if (check->lockedAddressesOverflowed())
            ++unknownLocks;
        for (int i = 0; i < check->numLockedAddresses(); ++i)
        {
            if (const void* address = check->lockedAddress (i); ! isKnownLock (address))
            {
                ++unknownLocks;
                lastUnknownLock = address;
            }
        }
    }

    std::optional<ScopedRealtimeCheck> check;   // touched only on the device thread
};

/** The memory an object occupies; a lock inside it is one of that object's own members. */
struct ObjectExtent
{
    const char* begin;
    const char* end;
};

template <typename Object>
ObjectExtent extentOf (const Object& object)
{
    const auto* begin = reinterpret_cast<const char*> (&object);
    return { begin, begin + sizeof (Object) };
}

/** A DeviceCallbackCounter::isKnownLock that accepts the locks inside the given objects. */
inline std::function<bool (const void*)> locksInside (std::vector<ObjectExtent> objects)
{
    return [objects = std::move (objects)] (const void* address)
    {
        const auto* a = static_cast<const char*> (address);
        for (const auto& o : objects)
            if (a >= o.begin && a < o.end)
                return true;
        return false;
    };
}

} // namespace orvel::test
