#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class PolyrhythmClock;

/** Lets a clock that sleeps to its next due step hear about edits of the nodes it ticks.
    Editors write what the clock thread reads under the graph lock (CompositionNode::GraphLock);
    the guard reports each release here, and the clock registered for that lock looks again at
    when its next step is due. Any thread but the audio thread. */
namespace GraphEditWake
{
    /** Registers the clock whose state lock is the given lock (one clock per lock). */
    void add (const juce::CriticalSection& lock, PolyrhythmClock& clock);
    /** Once this returns, the clock is never woken from here again. */
    void remove (const PolyrhythmClock& clock);
    /** Wakes the clock registered for the lock, if any. */
    void lockReleased (const juce::CriticalSection* lock) noexcept;
} // namespace GraphEditWake

} // namespace orvel
