#pragma once

#include "composition/midi/MidiOutputDevice.h"
#include "composition/clock/ScheduledMidiSender.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>

namespace orvel
{

/** A framework MIDI output (a system port or one of the program's own virtual ports). The
    framework's port encoder is not safe for two writers at once, so immediate messages (clock
    or message thread) and scheduled ones (this device's sender thread) reach it through one
    lock, and the framework's own background sender is not used. */
class JuceMidiOutputDevice final : public MidiOutputDevice
{
public:
    explicit JuceMidiOutputDevice (std::unique_ptr<juce::MidiOutput> output);
    ~JuceMidiOutputDevice() override;

    juce::String getIdentifier() const override;
    juce::String getName() const override;
    void sendMessageNow (const juce::MidiMessage& message) override;
    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillis, double sampleRate) override;
    void clearAllPendingMessages() override;
    void startBackgroundSender() override;

private:
    void writeToPort (const juce::MidiMessage& message);

    std::unique_ptr<juce::MidiOutput> output;
    std::mutex portLock;
    ScheduledMidiSender sender;
};

} // namespace orvel
