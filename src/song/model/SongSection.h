#pragma once

#include <juce_core/juce_core.h>

namespace orvel::song
{

/** A named range of the song timeline. */
struct SongSection
{
    juce::Uuid id;
    juce::String name { "Section" };
    double startBeat = 0.0;
    double lengthBeats = 32.0;
    juce::uint32 colour = 0xff68b7d1;

    /** A new section over a range: a fresh id and the default colour. */
    static SongSection over (const juce::String& name, double startBeat, double lengthBeats)
    {
        SongSection section;
        section.name = name;
        section.startBeat = startBeat;
        section.lengthBeats = lengthBeats;
        return section;
    }
};

} // namespace orvel::song
