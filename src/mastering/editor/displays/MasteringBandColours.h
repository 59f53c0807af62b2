#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orvel::mastering
{

/** The colours and names of the four frequency bands the dynamics and imager displays share,
    lowest band first. */
inline juce::Colour masteringBandColour (int band) noexcept
{
    static const std::array<juce::uint32, 4> argb { 0xFF58C6BC, 0xFF70A7E4, 0xFFB498E5, 0xFFE5AD6A };
    return juce::Colour (argb[(size_t) juce::jlimit (0, 3, band)]);
}

inline const char* masteringBandName (int band) noexcept
{
    static const std::array<const char*, 4> names { "LOW", "LOW MID", "HIGH MID", "HIGH" };
    return names[(size_t) juce::jlimit (0, 3, band)];
}

/** A frequency as the band displays label it: whole hertz below 1 kHz ("100"), else kilohertz with
    one decimal and "k" ("1.0k", "20.0k"). */
inline juce::String masteringFrequencyLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz));
    return juce::String (hz / 1000.0f, 1) + "k";
}

} // namespace orvel::mastering
