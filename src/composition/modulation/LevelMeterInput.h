#pragma once

#include "engine/playback/LevelMeasurer.h"

namespace orvel
{

/** The level input shared by the sources that follow a node's audio level: the id of the node,
    the engine level measurer of that node's track and the meter client registered with it.

    The measurer is held through a weak reference, so a measurer that dies with its track before
    the source is detached is never read or unregistered afterwards; the client's own weak
    reference makes the reads safe in the same way. Attaching and detaching are message-thread
    calls that the owning source makes while holding the matrix lock; readPeakDb runs on the
    clock thread under that lock and neither allocates nor locks. */
class LevelMeterInput
{
public:
    LevelMeterInput() = default;
    ~LevelMeterInput() { detach(); }

    /** Leaves the current measurer, then registers with the new one; null leaves it detached. */
    void attach (engine::LevelMeasurer* newMeasurer);
    /** Unregisters from the measurer, when there is one still alive, and forgets it. */
    void detach();

    bool isAttached() const noexcept { return measurer.get() != nullptr; }
    engine::LevelMeasurer* getMeasurer() const noexcept { return measurer.get(); }

    /** The larger of the two channels' peaks since the previous reading, in dB (the measurer's
        silence level when nothing was written); clears them. */
    float readPeakDb() noexcept;

    /** The UUID text of the node whose level is followed; empty for none. */
    juce::String inputNodeId;

private:
    juce::WeakReference<engine::LevelMeasurer> measurer;
    engine::LevelMeasurer::Client client;

    JUCE_DECLARE_NON_COPYABLE (LevelMeterInput)
};

} // namespace orvel
