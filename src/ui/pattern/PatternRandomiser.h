#pragma once

#include "composition/sources/PatternNote.h"

#include <juce_core/juce_core.h>

#include <random>
#include <vector>

namespace orvel
{

/** Draws a fresh single-line phrase for a Pattern state: on a grid of half or quarter beats, in a
    scale (the master key when one is given, else a weighted random scale and a random root), with
    weighted scale degrees, octaves and note lengths, an accent on whole beats and a little velocity
    variation. Pure: the caller owns the generator, so tests seed it and the editor seeds it afresh
    on every click. */
class PatternRandomiser
{
public:
    struct Key
    {
        bool enabled = false;
        int root = 0;                // 0 = C .. 11
        juce::String scale;
    };

    /** Weighted choice of a name: the first whose running weight sum reaches sum x u (u one 64-bit
        draw mapped to [0, 1)), the last one when rounding leaves none. Empty names: an empty
        name; lists of different lengths: the first name. */
    static juce::String pickWeighted (const juce::StringArray& names, const std::vector<double>& weights,
                                      std::mt19937_64& random);

    /** The new notes of a state of this length (beats), sorted by start. */
    static std::vector<PatternNote> makePhrase (const Key& key, double stateLength, std::mt19937_64& random);
};

} // namespace orvel
