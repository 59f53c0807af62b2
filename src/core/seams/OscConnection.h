#pragma once

#include <juce_osc/juce_osc.h>

namespace orvel
{

/** What the OSC nodes use of the program's OSC endpoint: hearing the notes and values it
    receives (on the message thread) and sending through its sender (any thread). */
class OscConnection
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handleOscValue (const juce::String& address, float value) { juce::ignoreUnused (address, value); }
        virtual void handleOscNote (const juce::String& address, int note, bool isNoteOn, float velocity)
        {
            juce::ignoreUnused (address, note, isNoteOn, velocity);
        }
    };

    virtual ~OscConnection() = default;

    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;
    /** Sends when the endpoint is enabled and connected. Any thread. */
    virtual void send (const juce::OSCMessage& message) = 0;
};

} // namespace orvel
