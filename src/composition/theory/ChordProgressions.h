#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

/** One possible next chord of a transition table row. */
struct ChordTransition
{
    int degree = 1;      ///< the next diatonic chord degree, 1 to 7
    float weight = 0.0f; ///< relative likelihood; the weights of one row add up to 1
};

/** A named, fixed sequence of chord degrees. */
struct ProgressionTemplate
{
    juce::String name;
    std::vector<int> degrees;
};

/** A chord to voice: semitone offsets of its tones above the chord root. */
struct ChordSpec
{
    juce::String name; ///< a label such as "triad"; voice leading does not read it
    std::vector<int> intervals;
};

/** The chords that may follow the current degree (1 to 7) in a major or minor key, with weights,
    as a fresh list. Any other degree gives 1 (0.5), 4 (0.25), 5 (0.25). */
std::vector<ChordTransition> getChordTransitions (int currentDegree, bool minor);

/** The eight progression templates in their fixed order, built once on first use. */
const std::vector<ProgressionTemplate>& getProgressionTemplates();

/** The template at the index; an index out of range gives the first template, "I-IV-V-I". */
const ProgressionTemplate& getProgressionTemplate (int index);

/** Places the chord's tones on root + interval, moved by octaves to suit the range and the previous
    voicing.
    Without a previous voicing each tone is raised by whole octaves to reach the lowest note and then,
    when above the highest note, replaced by the highest note of its pitch class within the range;
    the result keeps the interval order.
    With a previous voicing each tone takes the first of its octave candidates (-12, 0, +12, +24)
    within the range that lies nearest to any previous note, or stays where it is when none fits;
    the result is sorted ascending. An empty chord gives an empty voicing. */
std::vector<int> voiceLeadChord (const std::vector<int>& previousVoicing, int root, const ChordSpec& chord,
                                 int lowest, int highest);

} // namespace orvel
