#pragma once

// Standard MIDI Files written by the tests themselves: tracks of messages stamped in ticks.

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <vector>

namespace orvel::test
{

/** One track's messages, each with its time in ticks. */
using MidiTrackEvents = std::vector<juce::MidiMessage>;

inline juce::MidiMessage atTick (juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    return m;
}

inline juce::MidiMessage noteOnAt (double tick, int channel, int note, int velocity)
{
    return atTick (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), tick);
}

/** A note-off written as a note-on of velocity 0, as most files do. */
inline juce::MidiMessage noteOffAt (double tick, int channel, int note)
{
    return atTick (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0), tick);
}

inline juce::MidiMessage tempoAt (double tick, double bpm)
{
    return atTick (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / bpm)), tick);
}

/** The bytes of a file of that type (0 or 1) and division (ticks per quarter note, 0 written as
    it is), or counted in SMPTE frames and subframes when those are given. */
inline juce::MemoryBlock makeMidiFileBytes (int type, int division, const std::vector<MidiTrackEvents>& tracks,
                                            int smpteFramesPerSecond = 0, int smpteSubframes = 0)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (division);
    if (smpteFramesPerSecond > 0)
        file.setSmpteTimeFormat (smpteFramesPerSecond, smpteSubframes);
    for (const auto& events : tracks)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& m : events)
            sequence.addEvent (m);
        file.addTrack (sequence);
    }
    juce::MemoryOutputStream out;
    file.writeTo (out, type);
    return out.getMemoryBlock();
}

inline bool writeMidiFile (const juce::File& target, int type, int division, const std::vector<MidiTrackEvents>& tracks)
{
    const auto bytes = makeMidiFileBytes (type, division, tracks);
    return target.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace orvel::test
