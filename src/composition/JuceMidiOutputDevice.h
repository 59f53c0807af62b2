#pragma once

#include "composition/MidiOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace orvel
{

/** A framework MIDI output (a system port or one of the program's own virtual ports). */
class JuceMidiOutputDevice final : public MidiOutputDevice
{
public:
    explicit JuceMidiOutputDevice (std::unique_ptr<juce::MidiOutput> output);
    ~JuceMidiOutputDevice() override;

    juce::String getIdentifier() const override;
    void sendMessageNow (const juce::MidiMessage& message) override;
    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillis, double sampleRate) override;
    void clearAllPendingMessages() override;
    void startBackgroundSender() override;

private:
    std::unique_ptr<juce::MidiOutput> output;
};

} // namespace orvel
