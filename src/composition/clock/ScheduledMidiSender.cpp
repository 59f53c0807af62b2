/*
 * Keeps MIDI messages in a list sorted by due time and hands each one to the deliver callback from
 * its own thread. schedule() inserts under the lock and signals the event. run() takes at most one
 * due message per pass, or else sleeps until the front one is due or the event wakes it.
 */
#include "composition/clock/ScheduledMidiSender.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

ScheduledMidiSender::ScheduledMidiSender (Deliver d) : juce::Thread ("OrvelMidiOutSender"), deliver (std::move (d))
{
    pending.reserve (4096);
}

ScheduledMidiSender::~ScheduledMidiSender() { stop(); }

void ScheduledMidiSender::schedule (const juce::MidiBuffer& buffer, double startMillis, double sampleRate)
{
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (! (sampleRate > 0.0) || ! std::isfinite (startMillis))
        return;

    {
        const juce::ScopedLock sl (lock);
        for (const auto metadata : buffer)
        {
            const double due = startMillis + metadata.samplePosition * 1000.0 / sampleRate;
            // Finds the first entry later than due, so a message with an equal time goes behind
            // those already queued.
            const auto at = std::upper_bound (pending.begin(), pending.end(), due,
                                              [] (double t, const Pending& p) { return t < p.millis; });
            pending.insert (at, { due, metadata.getMessage() });
        }
    }
    wakeUp.signal();
}

void ScheduledMidiSender::clear()
{
    const juce::ScopedLock sl (lock);
    pending.clear();
}

void ScheduledMidiSender::start() { startThread(); }

void ScheduledMidiSender::stop()
{
    signalThreadShouldExit();
    // Cuts short a wait in run(), so the loop sees the exit flag at once.
    wakeUp.signal();
    stopThread (2000);
    clear();
}

int ScheduledMidiSender::getNumPending() const
{
    const juce::ScopedLock sl (lock);
    return (int) pending.size();
}

void ScheduledMidiSender::run()
{
    while (! threadShouldExit())
    {
        double waitMillis = 100.0;
        juce::MidiMessage due;
        bool haveDue = false;
        {
            const juce::ScopedLock sl (lock);
            if (! pending.empty())
            {
                const double now = juce::Time::getMillisecondCounterHiRes();
                if (pending.front().millis <= now)
                {
                    due = pending.front().message;
                    pending.erase (pending.begin());
                    haveDue = true;
                }
                else
                {
                    waitMillis = std::min (waitMillis, pending.front().millis - now);
                }
            }
        }

        // The lock is released by now, so a slow callback does not hold up schedule(). The wait is
        // rounded up, so 2.3 ms becomes 3 rather than waking early.
        if (haveDue)
            deliver (due);
        else
            wakeUp.wait (juce::jmax (1, (int) std::ceil (waitMillis)));
    }
}

} // namespace orvel
