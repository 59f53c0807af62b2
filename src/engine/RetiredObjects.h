#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace orvel::engine
{

/** How long an object the audio thread may still be reading is kept after it was replaced,
    before the message thread deletes it. */
inline constexpr double retireDelayMs = 500.0;

/** Objects replaced while the audio thread may still be reading them: each is kept for
    retireDelayMs after it was retired, then deleted by the thread that owns the list (the
    message thread). Deletion runs oldest first. */
template <typename T>
class RetiredObjects
{
public:
    static double nowMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }

    /** Keeps an object until it has been retired long enough; null is ignored. */
    void add (std::unique_ptr<T> object, double now = nowMs())
    {
        if (object != nullptr)
            entries.push_back ({ std::move (object), now });
    }

    /** Deletes the objects retired at least retireDelayMs ago, or all of them. */
    void release (bool all = false, double now = nowMs())
    {
        // Taken out of the list first: a destructor may retire something into this list again.
        std::vector<std::unique_ptr<T>> expired;
        for (auto it = entries.begin(); it != entries.end();)
        {
            if (all || now - it->retiredAtMs >= retireDelayMs)
            {
                expired.push_back (std::move (it->object));
                it = entries.erase (it);
            }
            else
            {
                ++it;
            }
        }
        for (auto& object : expired)
            object.reset();
    }

    /** Deletes what has been kept long enough, then keeps this one. */
    void retire (std::unique_ptr<T> object, double now = nowMs())
    {
        release (false, now);
        add (std::move (object), now);
    }

    bool isEmpty() const noexcept { return entries.empty(); }
    int size() const noexcept { return (int) entries.size(); }

private:
    struct Entry
    {
        std::unique_ptr<T> object;
        double retiredAtMs = 0.0;
    };
    std::vector<Entry> entries;
};

} // namespace orvel::engine
