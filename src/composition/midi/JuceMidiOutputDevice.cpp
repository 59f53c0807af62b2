/*
 * Sends MIDI to one port by two routes that meet in writeToPort: immediate messages go there on
 * the calling thread, and blocks are handed to the sender, which calls back into it through the
 * lambda.
 */
#include "composition/midi/JuceMidiOutputDevice.h"

namespace orvel
{

// The lambda uses output and portLock, both declared before sender, so they exist before it does
// and outlive it.
JuceMidiOutputDevice::JuceMidiOutputDevice (std::unique_ptr<juce::MidiOutput> o)
    : output (std::move (o)), sender ([this] (const juce::MidiMessage& m) { writeToPort (m); })
{
    jassert (output != nullptr);
}

JuceMidiOutputDevice::~JuceMidiOutputDevice()
{
    // The sender stops before the port closes, so no scheduled message reaches a closed port.
    sender.stop();
}

juce::String JuceMidiOutputDevice::getName() const
{
    return output != nullptr ? output->getName() : juce::String();
}

juce::String JuceMidiOutputDevice::getIdentifier() const { return output->getIdentifier(); }

void JuceMidiOutputDevice::writeToPort (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (portLock);
    output->sendMessageNow (message);
}

void JuceMidiOutputDevice::sendMessageNow (const juce::MidiMessage& message) { writeToPort (message); }

void JuceMidiOutputDevice::sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillis, double sampleRate)
{
    sender.schedule (buffer, startMillis, sampleRate);
}

void JuceMidiOutputDevice::clearAllPendingMessages() { sender.clear(); }

void JuceMidiOutputDevice::startBackgroundSender() { sender.start(); }

} // namespace orvel
