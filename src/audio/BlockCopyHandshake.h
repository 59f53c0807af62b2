#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace orvel
{

/** For a buffer the audio thread fills while `active` is set, announcing each block in `copying`
    before it looks at `active`: true once `active` is clear and no block is being copied, so the
    owner may read or reuse the buffer.

    The audio thread raises `copying` on every block, also when it then finds `active` clear and
    copies nothing, so one look at the two flags can miss a settled buffer. After `active` was
    cleared, a single observation of `copying` clear is enough: any block announced later sees
    `active` clear and leaves the buffer alone. Waits (yielding) up to timeoutMs for that
    observation; false while still active or when a block never finishes. Not for the audio thread. */
inline bool waitUntilBlockCopiesSettle (const std::atomic<bool>& active, const std::atomic<bool>& copying, int timeoutMs = 200)
{
    if (active.load())
        return false;

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (copying.load())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace orvel
