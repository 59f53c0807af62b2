#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace orvel
{

/** Delivers time-stamped MIDI from its own thread when each message falls due on the
    high-resolution millisecond clock, in time order (equal times keep their order). Used by a
    MIDI output so that scheduled and immediate messages reach the port through one lock. */
class ScheduledMidiSender : private juce::Thread
{
public:
    using Deliver = std::function<void (const juce::MidiMessage&)>;

    explicit ScheduledMidiSender (Deliver deliverFunction);
    ~ScheduledMidiSender() override;

    /** Each message is due at startMillis + sample position x 1000 / sampleRate. Any thread. */
    void schedule (const juce::MidiBuffer& buffer, double startMillis, double sampleRate);
    /** Drops every message not yet delivered. */
    void clear();
    void start();
    /** Stops the thread; messages not yet due are dropped. */
    void stop();

    int getNumPending() const;

private:
    struct Pending
    {
        double millis;
        juce::MidiMessage message;
    };

    void run() override;

    const Deliver deliver;
    juce::CriticalSection lock;
    std::vector<Pending> pending;   // sorted by time
    juce::WaitableEvent wakeUp;
};

} // namespace orvel
