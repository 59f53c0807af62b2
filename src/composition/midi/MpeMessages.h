#pragma once

#include "composition/nodes/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace orvel::mpe
{

/** trunc (x * 127) limited to 0..127; values that are not finite count as 0. */
inline juce::uint8 expressionByte (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    return (juce::uint8) juce::jlimit (0.0f, 127.0f, std::trunc (x * 127.0f));
}

/** A member channel back at rest: centred bend, no pressure, slide (controller 74) at 64. */
template <typename Send>
void sendNeutralExpression (Send&& send, int channel)
{
    send (juce::MidiMessage::pitchWheel (channel, 8192));
    send (juce::MidiMessage::channelPressureChange (channel, 0));
    send (juce::MidiMessage::controllerEvent (channel, 74, 64));
}

/** A note started on its own member channel: the channel's bend first, then the note-on, the
    key's aftertouch when it has one, and the channel's pressure and slide, which a note without
    them sets back to rest (0 and 64). */
template <typename Send>
void sendNoteStart (Send&& send, int channel, int pitchWheelValue, const NoteEvent& event)
{
    const int note = event.pitch & 127;
    send (juce::MidiMessage::pitchWheel (channel, pitchWheelValue));
    send (juce::MidiMessage::noteOn (channel, note, expressionByte (event.velocity)));
    if (event.aftertouch > 0.0f)
        send (juce::MidiMessage::aftertouchChange (channel, note, expressionByte (event.aftertouch)));
    send (juce::MidiMessage::channelPressureChange (channel, event.pressure > 0.0f ? expressionByte (event.pressure) : 0));
    send (juce::MidiMessage::controllerEvent (channel, 74, event.slide > 0.0f ? expressionByte (event.slide) : 64));
}

} // namespace orvel::mpe
