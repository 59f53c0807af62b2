#pragma once

#include <juce_core/juce_core.h>

namespace orvel::song
{

/** One part lane of the song: the instrument endpoint its clips play into. */
struct SongPart
{
    juce::Uuid id;
    juce::String name { "Part" };
    juce::Uuid endpointNodeId { juce::Uuid::null() };
    int endpointPort = 0; // 0..127
    juce::uint32 colour = 0xff68b7d1;
    bool muted = false;
    bool solo = false;
};

} // namespace orvel::song
