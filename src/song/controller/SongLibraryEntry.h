#pragma once

#include <juce_core/juce_core.h>

namespace orvel::song
{

/** One state the Song view's library offers for placing as a clip: the source whose state is
    placed, the endpoint the clip plays through, and how the library shows it. */
struct SongLibraryEntry
{
    static constexpr juce::uint32 sourceStateColour = 0xff6bbab0;
    static constexpr juce::uint32 endpointStateColour = 0xff89a9df;

    juce::Uuid sourceNodeId { juce::Uuid::null() };
    juce::Uuid endpointNodeId { juce::Uuid::null() };
    int stateIndex = 0;
    juce::String endpointName;
    /** The source's display name, a blank and the state letter ("A" for state 0). */
    juce::String title;
    juce::uint32 colour = sourceStateColour;
};

} // namespace orvel::song
