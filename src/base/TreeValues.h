#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstdint>

namespace orvel
{

/*  Strict readers of value-tree properties for restoring saved documents.

    A tree read from XML holds every property as text, a tree built in memory holds typed values.
    These readers accept both, and answer the caller's fallback when the key is missing, when the
    value is not a number of the asked kind (wrong type, trailing text, an empty text), when it
    is not finite, or when it does not fit the result type. They never clamp; the readClamped
    readers below do, for settings that have a range. */

int readTreeInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);

/** A 64-bit integer; texts may be written signed (as the framework writes an int64) or, for
    values of 2^63 and above, unsigned, so the bits of a uint64 round-trip either way. */
std::int64_t readTreeInt64 (const juce::ValueTree& tree, const juce::Identifier& key, std::int64_t fallback);

double readTreeDouble (const juce::ValueTree& tree, const juce::Identifier& key, double fallback);

/** A double that also fits a float (finite after the conversion). */
float readTreeFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback);

/** true/false as a boolean, a number (non-zero is true) or the texts "true", "false", "1", "0". */
bool readTreeBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback);

/** The value as text; the fallback only when the key is missing. */
juce::String readTreeString (const juce::ValueTree& tree, const juce::Identifier& key, const juce::String& fallback = {});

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
