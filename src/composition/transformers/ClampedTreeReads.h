#pragma once

#include "core/services/TreeValues.h"

#include <cmath>

namespace orvel
{

/*  Readers for settings that have a range: a missing key, or a value that is not a finite number,
    reads the fallback; any other number is clamped to the range, so a huge value read from a
    file holds the nearest bound rather than falling back. */

inline double readClampedDouble (const juce::ValueTree& tree, const juce::Identifier& key,
                                 double fallback, double minimum, double maximum)
{
    const double value = readTreeDouble (tree, key, fallback);
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}

inline float readClampedFloat (const juce::ValueTree& tree, const juce::Identifier& key,
                               float fallback, float minimum, float maximum)
{
    return (float) readClampedDouble (tree, key, fallback, minimum, maximum);
}

/** Clamped, then truncated toward zero. */
inline int readClampedInt (const juce::ValueTree& tree, const juce::Identifier& key,
                           int fallback, int minimum, int maximum)
{
    return (int) std::trunc (readClampedDouble (tree, key, fallback, minimum, maximum));
}

} // namespace orvel
