/*
 * Turns the beat reported at each step into MIDI clock messages. A start or jump first places
 * clockCount on a sixteenth, then the closing loop sends each clock that has come due, so a late
 * step catches up. process stores the beat at its end, and the next call measures jumps against
 * it.
 */
#include "composition/clock/MidiBeatClock.h"

#include <cmath>

namespace orvel
{

int MidiBeatClock::songPositionFor (double beat) noexcept
{
    const double sixteenths = std::ceil (4.0 * beat - 1e-9);
    // Negated so that NaN also gives the cap instead of an undefined cast.
    if (! (sixteenths < (double) maxSongPosition))
        return maxSongPosition;
    return juce::jmax (0, (int) sixteenths);
}

void MidiBeatClock::stop (Sender& sender)
{
    if (! running)
        return;

    running = false;
    sender.sendClockMessage (juce::MidiMessage::midiStop());
}

void MidiBeatClock::clear() noexcept
{
    running = false;
    clockCount = 0;
    lastBeat = 0.0;
}

void MidiBeatClock::process (bool playing, double beat, Sender& sender)
{
    if (! playing)
    {
        stop (sender);
        return;
    }

    if (! std::isfinite (beat) || beat < 0.0)
        return;
    beat = beat + 0.0; // negative zero counts as zero

    const bool jumped = beat < lastBeat - backwardWindow || beat > lastBeat + forwardWindow;
    if (! running || jumped)
    {
        if (running)
            sender.sendClockMessage (juce::MidiMessage::midiStop());

        running = true;
        lastBeat = beat;

        if (beat <= 1.0 / clocksPerBeat)
        {
            sender.sendClockMessage (juce::MidiMessage::midiStart());
            clockCount = 0;
        }
        else
        {
            const int position = songPositionFor (beat);
            sender.sendClockMessage (juce::MidiMessage::songPositionPointer (position));
            sender.sendClockMessage (juce::MidiMessage::midiContinue());
            // Beat 1.1 gives position 5, which is beat 1.25, so the next clock is number 30.
            clockCount = 6 * (std::int64_t) position;
        }
    }

    while ((double) clockCount / clocksPerBeat <= beat + 1e-9)
    {
        sender.sendClockMessage (juce::MidiMessage::midiClock());
        ++clockCount;
    }

    lastBeat = beat;
}

} // namespace orvel
