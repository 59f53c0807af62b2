#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace orvel::song
{

/** Reads the framework's memory-block text ("count.characters", six bits per character from
    ".A…Za…z0…9+", lowest bits first), as older documents stored MIDI bytes and audio. Nothing is
    allocated before the text is checked: the count must be decimal digits, at most maxBytes and
    at most 3/4 of the characters after the "." plus 3, and the characters must be exactly as many
    as the count needs, all from the alphabet. False (with `out` emptied) otherwise. */
struct MemoryBlockText
{
    static bool decode (const juce::String& text, size_t maxBytes, juce::MemoryBlock& out);
};

} // namespace orvel::song
