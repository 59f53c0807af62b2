#include "composition/clock/GraphEditWake.h"

#include "composition/clock/PolyrhythmClock.h"

#include <array>
#include <atomic>

namespace orvel::GraphEditWake
{

namespace
{
// A handful of clocks at most live at once (a project's, an export's, a test's).
constexpr int maxClocks = 32;

struct Registry
{
    juce::SpinLock lock;
    std::array<const juce::CriticalSection*, maxClocks> locks {};
    std::array<PolyrhythmClock*, maxClocks> clocks {};
    std::atomic<int> count { 0 };
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

void add (const juce::CriticalSection& lock, PolyrhythmClock& clock)
{
    auto& r = registry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    for (size_t i = 0; i < r.clocks.size(); ++i)
    {
        if (r.clocks[i] == nullptr)
        {
            r.locks[i] = &lock;
            r.clocks[i] = &clock;
            r.count.fetch_add (1);
            return;
        }
    }
    // Full: this clock is not woken by edits; it still steps at least at its due times.
    jassertfalse;
}

void remove (const PolyrhythmClock& clock)
{
    auto& r = registry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    for (size_t i = 0; i < r.clocks.size(); ++i)
    {
        if (r.clocks[i] == &clock)
        {
            r.locks[i] = nullptr;
            r.clocks[i] = nullptr;
            r.count.fetch_sub (1);
        }
    }
}

void lockReleased (const juce::CriticalSection* lock) noexcept
{
    auto& r = registry();
    if (lock == nullptr || r.count.load (std::memory_order_relaxed) == 0)
        return;

    const juce::SpinLock::ScopedLockType sl (r.lock);
    for (size_t i = 0; i < r.clocks.size(); ++i)
        if (r.locks[i] == lock && r.clocks[i] != nullptr)
            r.clocks[i]->wake();
}

} // namespace orvel::GraphEditWake
