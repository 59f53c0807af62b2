#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orvel
{

/** The colour of a Pattern playhead lane (0..3) wherever a lane is drawn: the Pattern box, the
    piano-roll playheads and the lane strips. The colours do not follow the theme. An index
    outside 0..3 gives lane 1's colour. */
inline juce::Colour getPatternLaneColour (int laneIndex) noexcept
{
    static constexpr std::array<juce::uint32, 4> argb { 0xFFFFFFFF, 0xFFFF7F7F, 0xFF7FFFFF, 0xFFFFFF7F };
    return juce::Colour (argb[laneIndex >= 0 && laneIndex < 4 ? (size_t) laneIndex : 0]);
}

} // namespace orvel
