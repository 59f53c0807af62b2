#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace orvel
{

/** The twelve colours that mark modulation sources, the same in every theme, and the choice of a
    colour for a new source. The look-and-feel forwards its source colour calls here, so the sources
    and the matrix need nothing of the user interface. */
struct ModSourceColours
{
    static constexpr int numColours = 12;

    /** The colour of a palette index, taken modulo 12 (a negative index wraps: -1 gives 11). */
    static juce::Colour getColour (int index) noexcept;

    /** The index 0..11 used least often in the list (entries outside 0..11 are not counted), the
        lowest such index on a tie, 0 for an empty list. */
    static int pickLeastUsed (const juce::Array<int>& usedIndices) noexcept;
};

} // namespace orvel
