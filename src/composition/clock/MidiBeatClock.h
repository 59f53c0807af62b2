#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace orvel
{

/** MIDI beat clock state of one MIDI output: Timing Clock 24 times per beat of the master clock,
    Start from the beginning, Song Position Pointer and Continue from anywhere else or after a
    jump, Stop when playback stops. The owner serialises every call (the graph lock) and decides
    where the messages go. */
class MidiBeatClock
{
public:
    static constexpr int clocksPerBeat = 24;
    static constexpr int maxSongPosition = 16383;
    /** A step backwards by more than this many beats is a jump. */
    static constexpr double backwardWindow = 0.05;
    /** A step forwards by more than this many beats is a jump. */
    static constexpr double forwardWindow = 0.25;

    /** Receives each clock message as it is produced. */
    class Sender
    {
    public:
        virtual ~Sender() = default;
        virtual void sendClockMessage (const juce::MidiMessage& message) = 0;
    };

    /** One call per clock step while playing (beat of the master clock), or with playing false
        when the transport is stopped. A playing call whose beat is not finite or is below 0
        changes nothing. */
    void process (bool playing, double beat, Sender& sender);

    /** Sends Stop when running and marks the clock stopped. */
    void stop (Sender& sender);

    /** Forgets everything: stopped, count 0, last beat 0. */
    void clear() noexcept;

    bool isRunning() const noexcept { return running; }
    std::int64_t getClockCount() const noexcept { return clockCount; }
    double getLastBeat() const noexcept { return lastBeat; }

    /** The next sixteenth at or after the beat, capped at 16383. */
    static int songPositionFor (double beat) noexcept;

private:
    bool running = false;
    std::int64_t clockCount = 0;   // number of the next Timing Clock; clock n belongs to beat n / 24
    double lastBeat = 0.0;
};

} // namespace orvel
