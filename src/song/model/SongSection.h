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
};

} // namespace orvel::song
