#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

/** One opened MIDI output port as the MIDI output node uses it. The real implementation wraps
    the framework's MIDI output; tests use a recording one. Closing happens on destruction. */
class MidiOutputDevice
{
public:
    virtual ~MidiOutputDevice() = default;

    /** The identifier the device was opened with. */
    virtual juce::String getIdentifier() const = 0;

    /** The port's name as people read it; the identifier when the device has no other. */
    virtual juce::String getName() const { return getIdentifier(); }

    /** Sends one message at once. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    /** Schedules a block: each message goes out at startMillis + sample position x 1000 / sampleRate
        on the high-resolution millisecond clock, delivered by the background sender. */
    virtual void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillis, double sampleRate) = 0;

    /** Drops every scheduled message not yet sent. */
    virtual void clearAllPendingMessages() = 0;

    /** Starts the sender that delivers scheduled blocks. */
    virtual void startBackgroundSender() = 0;
};

} // namespace orvel
