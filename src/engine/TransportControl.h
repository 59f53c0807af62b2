#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace orvel::engine
{

class Edit;

/** The edit's transport: play state, position, loop range and playback speed ratio. The
    loop settings and position are saved in the "TRANSPORT" tree; the play state and speed
    ratio are live only. Commands on the message thread; getters on any thread. */
class TransportControl
{
public:
    TransportControl (Edit&, const juce::ValueTree& state);

    juce::ValueTree state;

    void play (bool justSendMMC = false);
    void stop (bool discardRecordings = false, bool clearDevices = false, bool canSendMMCStop = true);
    bool isPlaying() const noexcept { return playing.load(); }

    double getPosition() const noexcept { return position.load(); }
    /** Seconds; negative or not finite values are refused (false). */
    bool setPosition (double seconds);

    bool isLooping() const;
    void setLooping (bool);
    juce::Range<double> getLoopRange() const;
    /** Seconds, start < end, both finite and not negative; false otherwise. */
    bool setLoopRange (juce::Range<double>);

    /** Any positive finite ratio; others are refused (false). */
    bool setPlaybackSpeedRatio (double ratio);
    double getPlaybackSpeedRatio() const noexcept { return speedRatio.load(); }

private:

    Edit& edit;
    std::atomic<bool> playing { false };
    std::atomic<double> position { 0.0 };
    std::atomic<double> speedRatio { 1.0 };

    JUCE_DECLARE_NON_COPYABLE (TransportControl)
};

} // namespace orvel::engine
