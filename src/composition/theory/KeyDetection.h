#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace orvel
{

/** A pitch-class histogram: one count (or weight) per pitch class, index 0 = C. */
using PitchClassHistogram = std::array<float, 12>;

/** The scale and tonic that best explain a pitch-class histogram. */
struct DetectedKey
{
    juce::String scaleName { "Major" };   // a scale library name
    int root = 0;                          // tonic pitch class 0..11
};

/** The Krumhansl-Kessler key profiles, index 0 = tonic. */
const std::array<float, 12>& getMajorKeyProfile() noexcept;
const std::array<float, 12>& getMinorKeyProfile() noexcept;

/** Pearson correlation (single precision) of the histogram with the profile rotated so that its
    first value falls on the root's pitch class; 0 when either series does not vary. */
float correlateWithProfile (const PitchClassHistogram& normalisedHistogram, const std::array<float, 12>& profile, int root);

/** Krumhansl-Schmuckler key finding over major and minor, then any other library scale of at most
    nine notes that fits clearly better (by more than 0.05). A histogram totalling less than 1
    gives "Major" on C. */
DetectedKey detectKey (const PitchClassHistogram& histogram);

} // namespace orvel
