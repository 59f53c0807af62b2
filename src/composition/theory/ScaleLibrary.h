#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

namespace orvel
{

/** One named scale: semitone offsets above a root, ascending, starting at 0. */
struct ScaleInfo
{
    juce::String name;
    juce::String category;
    std::vector<int> intervals;
};

/** The scale table keyed and ordered by name (case-sensitive, by code point). */
using ScaleLibrary = std::map<juce::String, ScaleInfo>;

/** Builds the full scale table. The lookups below build it once, on first use, and share it;
    callers never need to call this themselves. */
ScaleLibrary buildScaleLibrary();

/** The shared scale table, built once in a thread-safe way and read-only afterwards. */
const ScaleLibrary& getScaleLibrary();

/** The name of the scale that any unknown name stands for. */
inline constexpr const char* defaultScaleName = "Major";

/** The intervals of the named scale; an unknown name (different letter case and the empty string
    included) gives the "Major" intervals. The reference stays valid for the life of the process. */
const std::vector<int>& getScaleIntervals (const juce::String& scaleName);

/** All scale names in name order. */
juce::StringArray getScaleNames();

/** The category names in their fixed display order. */
juce::StringArray getScaleCategoryNames();

/** (category, scale names in name order) for every non-empty category, in display order. */
std::vector<std::pair<juce::String, juce::StringArray>> getScalesByCategory();

/** The nearest note whose pitch class relative to the root is in the scale; halfway between two
    scale notes the lower one wins. An empty list leaves the pitch unchanged. Allocates nothing. */
int quantizeToScale (const std::vector<int>& intervals, int pitch, int root);

/** The zero-based index of the pitch's pitch class (relative to the root) in the list, or -1 when
    the pitch is not in the scale or the list is empty. */
int getScaleDegree (const std::vector<int>& intervals, int pitch, int root);

/** The note of a zero-based scale degree in an octave: root + 12 x octave + the degree's interval,
    degrees beyond the list continuing into higher octaves and negative ones below the root. */
int degreeToPitch (const std::vector<int>& intervals, int degree, int root, int octave);

/** The root, third (minor when the scale holds 3 but not 4) or fifth of the triad on the root that
    lies within lowest..highest and is closest to the target; ties go to the earlier tone and the
    lower octave. The target itself when no chord tone fits the range. */
int nearestChordTone (int target, int root, const std::vector<int>& intervals, int lowest, int highest);

} // namespace orvel
