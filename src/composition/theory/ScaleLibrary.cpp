/*
 * Keeps a table of named scales and does the pitch arithmetic on their interval lists. The table
 * is built once, and the name, category and interval lookups all read that one shared copy. The
 * pitch functions hold no state: they take an interval list, usually one fetched by name, and work
 * in semitones relative to a root. They expect intervals in ascending order within 0 to 11, as the
 * table stores them. Scale degrees here count from 0.
 */
#include "composition/theory/ScaleLibrary.h"

#include <cstdlib>
#include <limits>

namespace orvel
{

namespace
{
    // Sets the order of the category lists. A scale whose category equals none of these names
    // would be left out of getScalesByCategory.
    const char* const categoryNames[] = { "Western Modes", "Common",  "Japanese", "European Exotic",
                                          "Jazz",          "Indian",  "Arabic" };

    /** (pitch - root) modulo 12 in 0..11. */
    int relativePitchClass (int pitch, int root)
    {
        // The remainder takes the sign of the dividend, so a pitch below the root needs the
        // correction: pitch 58 with root 60 gives -2, which becomes 10.
        const int pc = (pitch - root) % 12;
        return pc < 0 ? pc + 12 : pc;
    }

    bool contains (const std::vector<int>& intervals, int value)
    {
        for (auto interval : intervals)
            if (interval == value)
                return true;
        return false;
    }

    /** Integer division rounding towards minus infinity. */
    int floorDivide (int numerator, int denominator)
    {
        const int quotient = numerator / denominator;
        // Plain division truncates towards zero, so it is lowered by one when the signs differ and
        // a remainder is left: -1 / 12 gives 0 and becomes -1, while -12 / 12 stays -1. The
        // denominator must not be zero.
        return (numerator % denominator != 0 && ((numerator < 0) != (denominator < 0))) ? quotient - 1 : quotient;
    }
} // namespace

ScaleLibrary buildScaleLibrary()
{
    struct Entry
    {
        const char* category;
        const char* name;
        std::vector<int> intervals;
    };

    // Each name must be unique, because emplace keeps the first entry and ignores a later one with
    // the same key. Different names may share intervals, as Minor, Aeolian and Maqam Bayati do.
    // Each list starts at 0 and ascends, which the degree functions and the tie rule of
    // quantizeToScale depend on.
    const Entry entries[] = {
        { "Western Modes", "Major", { 0, 2, 4, 5, 7, 9, 11 } },
        { "Western Modes", "Minor", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Western Modes", "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },
        { "Western Modes", "Phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
        { "Western Modes", "Lydian", { 0, 2, 4, 6, 7, 9, 11 } },
        { "Western Modes", "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Western Modes", "Aeolian", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Western Modes", "Locrian", { 0, 1, 3, 5, 6, 8, 10 } },
        { "Common", "Pentatonic Major", { 0, 2, 4, 7, 9 } },
        { "Common", "Pentatonic Minor", { 0, 3, 5, 7, 10 } },
        { "Common", "Blues", { 0, 3, 5, 6, 7, 10 } },
        { "Common", "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "Common", "Whole Tone", { 0, 2, 4, 6, 8, 10 } },
        { "Common", "Diminished", { 0, 2, 3, 5, 6, 8, 9, 11 } },
        { "Common", "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11 } },
        { "Common", "Melodic Minor", { 0, 2, 3, 5, 7, 9, 11 } },
        { "Japanese", "Hirajoshi", { 0, 2, 3, 7, 8 } },
        { "Japanese", "In-Sen", { 0, 1, 5, 7, 10 } },
        { "Japanese", "Iwato", { 0, 1, 5, 6, 10 } },
        { "European Exotic", "Hungarian Minor", { 0, 2, 3, 6, 7, 8, 11 } },
        { "European Exotic", "Phrygian Dominant", { 0, 1, 4, 5, 7, 8, 10 } },
        { "European Exotic", "Double Harmonic", { 0, 1, 4, 5, 7, 8, 11 } },
        { "European Exotic", "Enigmatic", { 0, 1, 4, 6, 8, 10, 11 } },
        { "European Exotic", "Neapolitan Minor", { 0, 1, 3, 5, 7, 8, 11 } },
        { "European Exotic", "Neapolitan Major", { 0, 1, 3, 5, 7, 9, 11 } },
        { "Jazz", "Altered", { 0, 1, 3, 4, 6, 8, 10 } },
        { "Jazz", "Bebop Dominant", { 0, 2, 4, 5, 7, 9, 10, 11 } },
        { "Indian", "Raga Bhairav", { 0, 1, 4, 5, 7, 8, 11 } },
        { "Indian", "Yaman Kalyan", { 0, 2, 4, 6, 7, 9, 11 } },
        { "Indian", "Todi", { 0, 1, 3, 6, 7, 8, 11 } },
        { "Indian", "Kafi", { 0, 2, 3, 5, 7, 9, 10 } },
        { "Arabic", "Maqam Hijaz", { 0, 1, 4, 5, 7, 8, 10 } },
        { "Arabic", "Maqam Bayati", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Arabic", "Maqam Rast", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Arabic", "Maqam Nahawand", { 0, 2, 3, 5, 7, 8, 11 } },
    };

    ScaleLibrary library;
    for (const auto& entry : entries)
        library.emplace (entry.name, ScaleInfo { entry.name, entry.category, entry.intervals });
    return library;
}

const ScaleLibrary& getScaleLibrary()
{
    // A function-local static is initialised exactly once; concurrent first callers wait for it.
    static const ScaleLibrary library = buildScaleLibrary();
    return library;
}

// The returned reference points into the shared table, so it stays valid after the call. The
// fallback needs defaultScaleName to be a key of the table, since at() throws for a missing one.
const std::vector<int>& getScaleIntervals (const juce::String& scaleName)
{
    const auto& library = getScaleLibrary();
    const auto found = library.find (scaleName);
    if (found != library.end())
        return found->second.intervals;

    // Looked up once, so that an unknown name costs no string construction on the clock thread.
    static const std::vector<int>& fallback = library.at (defaultScaleName).intervals;
    return fallback;
}

juce::StringArray getScaleNames()
{
    juce::StringArray names;
    for (const auto& [name, info] : getScaleLibrary())
        names.add (name);
    return names;
}

juce::StringArray getScaleCategoryNames()
{
    juce::StringArray names;
    for (auto* category : categoryNames)
        names.add (category);
    return names;
}

std::vector<std::pair<juce::String, juce::StringArray>> getScalesByCategory()
{
    std::vector<std::pair<juce::String, juce::StringArray>> groups;
    for (auto* category : categoryNames)
    {
        juce::StringArray names;
        for (const auto& [name, info] : getScaleLibrary())
            if (info.category == category)
                names.add (name);

        // A category without scales is skipped, so callers get no empty group.
        if (! names.isEmpty())
            groups.emplace_back (category, std::move (names));
    }
    return groups;
}

// Moves a pitch to the nearest scale note. A pitch already in the scale, or an empty interval
// list, returns the pitch unchanged.
int quantizeToScale (const std::vector<int>& intervals, int pitch, int root)
{
    if (intervals.empty() || contains (intervals, relativePitchClass (pitch, root)))
        return pitch;

    // The root at or just below the pitch. Flooring keeps this true for pitches under the root:
    // pitch 59 with root 60 gives base 48.
    const int base = root + 12 * floorDivide (pitch - root, 12);
    int best = pitch;
    int bestDistance = std::numeric_limits<int>::max();

    // The nearest note can lie in a neighbouring octave: for Hirajoshi on 60, pitch 71 is 3 away
    // from 68 but only 1 from 72, the root of the next octave.
    for (int octave = -1; octave <= 1; ++octave)
    {
        for (auto interval : intervals)
        {
            const int candidate = base + 12 * octave + interval;
            const int distance = std::abs (candidate - pitch);
            // With ascending intervals the candidates rise, so the strict comparison gives a tie
            // to the lower note: in Major on 60, pitch 61 goes to 60, not 62.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    }
    return best;
}

// Finds the zero-based position of the pitch in the scale and drops its octave: in Major on 60,
// pitch 67 gives 4. Check for -1, the answer for a pitch outside the scale, before passing the
// result to degreeToPitch, which reads -1 as the note below the root.
int getScaleDegree (const std::vector<int>& intervals, int pitch, int root)
{
    const int pc = relativePitchClass (pitch, root);
    for (size_t i = 0; i < intervals.size(); ++i)
        if (intervals[i] == pc)
            return (int) i;
    return -1;
}

int degreeToPitch (const std::vector<int>& intervals, int degree, int root, int octave)
{
    if (intervals.empty())
        return root + 12 * octave;

    const int count = (int) intervals.size();
    // Degrees beyond the list carry into other octaves, and flooring keeps index within 0 to count
    // - 1. In a seven-note scale, degree 9 is index 2 one octave up, and degree -1 is index 6 one
    // octave down.
    const int octaveShift = floorDivide (degree, count);
    const int index = degree - octaveShift * count;
    return root + intervals[(size_t) index] + 12 * (octave + octaveShift);
}

int nearestChordTone (int target, int root, const std::vector<int>& intervals, int lowest, int highest)
{
    // The third is minor only when the scale has 3 and lacks 4. A scale with both, such as
    // Altered, or with neither gets the major third. The fifth is always 7, even if the scale
    // lacks it.
    const int third = (contains (intervals, 3) && ! contains (intervals, 4)) ? 3 : 4;
    const int tones[] = { 0, third, 7 };

    // Stays the answer when no chord tone lies between lowest and highest, so the result can then
    // be outside that range.
    int answer = target;
    int bestDistance = 999;

    for (auto tone : tones)
    {
        const int pc = relativePitchClass (root + tone, 0);
        // Walks the tone upwards through the octaves from its lowest non-negative pitch, far
        // enough to cover MIDI notes 0 to 127. Because candidates rise, the loop can stop at the
        // first one above highest.
        for (int candidate = pc; candidate <= pc + 120; candidate += 12)
        {
            if (candidate < lowest)
                continue;
            if (candidate > highest)
                break;

            const int distance = std::abs (candidate - target);
            // A tie keeps the earlier find, in the order root, third, fifth: for target 62 over a
            // major chord on 60, both 60 and 64 are 2 away and 60 wins.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                answer = candidate;
            }
        }
    }
    return answer;
}

} // namespace orvel
