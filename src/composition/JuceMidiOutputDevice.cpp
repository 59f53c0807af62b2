/*
 * Forwards each call to the owned MIDI output and adds only an orderly shutdown. Blocks are timed
 * by the output's background thread, so startBackgroundSender() must come before
 * sendBlockOfMessages().
 */
#include "composition/JuceMidiOutputDevice.h"

namespace orvel
{

JuceMidiOutputDevice::JuceMidiOutputDevice (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o))
{
    // The methods use the pointer without testing it, so an output that failed to open must be
    // rejected before construction.
    jassert (output != nullptr);
}

JuceMidiOutputDevice::~JuceMidiOutputDevice()
{
    // Stop the sender before the port goes, so that no scheduled message reaches a closed port.
    output->stopBackgroundThread();
    // Messages still queued are dropped, not sent.
    output->clearAllPendingMessages();
}

juce::String JuceMidiOutputDevice::getIdentifier() const { return output->getIdentifier(); }

void JuceMidiOutputDevice::sendMessageNow (const juce::MidiMessage& message) { output->sendMessageNow (message); }

void JuceMidiOutputDevice::sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillis, double sampleRate)
{
    output->sendBlockOfMessages (buffer, startMillis, sampleRate);
}

void JuceMidiOutputDevice::clearAllPendingMessages() { output->clearAllPendingMessages(); }

void JuceMidiOutputDevice::startBackgroundSender() { output->startBackgroundThread(); }

} // namespace orvel
