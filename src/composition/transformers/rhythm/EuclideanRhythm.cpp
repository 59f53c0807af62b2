/*
 * Hits are spread over a cycle of steps, and the latest note-on is replayed on each hit while the
 * input is active. rebuildPattern() prepares the cycle from the settings, transform() only stores
 * the note and switches `active`, and tick() turns beats into steps and sends the notes.
 * `stepIndex` belongs to the walk, not to the note, so a new note joins the cycle where it stands.
 * After a change of `steps`, `hits` or `rotation`, the pattern is stale until rebuildPattern()
 * runs.
 */
#include "composition/transformers/rhythm/EuclideanRhythm.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace EuclideanRhythmKeys
{
const juce::Identifier steps ("steps");
const juce::Identifier hits ("hits");
const juce::Identifier rotation ("rotation");
const juce::Identifier stepLength ("stepLength");
} // namespace EuclideanRhythmKeys

constexpr double gateFraction = 0.8;
} // namespace

EuclideanRhythm::EuclideanRhythm()
    : Transformer ("Euclidean Rhythm")
{
    // These values only fill the template: `active` starts false, and the note-on that sets it
    // replaces them first.
    noteTemplate.time = 0.0;
    noteTemplate.duration = 1.0;
    noteTemplate.pitch = 60;
    noteTemplate.velocity = 0.8f;
    noteTemplate.channel = 1;
    rebuildPattern();
}

//==============================================================================
std::vector<bool> EuclideanRhythm::distributeHits (int numSteps, int numHits)
{
    if (numSteps <= 0)
        return {};
    if (numHits <= 0)
        return std::vector<bool> ((size_t) numSteps, false);
    if (numHits >= numSteps)
        return std::vector<bool> ((size_t) numSteps, true);

    using Group = std::vector<bool>;
    // For 8 steps and 3 hits this starts as three groups of 1 and five of 0. The first round gives
    // three groups 10 and leaves 0, 0; the second gives 100, 100 and leaves 10. One remainder
    // group ends the loop, and the result is 10010010.
    std::vector<Group> leading ((size_t) numHits, Group { true });
    std::vector<Group> remainder ((size_t) (numSteps - numHits), Group { false });

    // Pair the groups off until at most one remainder group is left; each round shrinks the
    // remainder list, so the loop ends.
    while (remainder.size() > 1)
    {
        const size_t m = std::min (leading.size(), remainder.size());

        std::vector<Group> paired;
        paired.reserve (m);
        for (size_t i = 0; i < m; ++i)
        {
            auto group = leading[i];
            group.insert (group.end(), remainder[i].begin(), remainder[i].end());
            paired.push_back (std::move (group));
        }

        std::vector<Group> unpaired;
        // The leftovers come from the longer list, so unused leading groups can become the next
        // remainder. Lists of equal length leave nothing, which also ends the loop.
        if (leading.size() > remainder.size())
            unpaired.assign (leading.begin() + (std::ptrdiff_t) m, leading.end());
        else
            unpaired.assign (remainder.begin() + (std::ptrdiff_t) m, remainder.end());

        // Both new lists must be complete before this point, because they are copied from the old
        // ones.
        leading = std::move (paired);
        remainder = std::move (unpaired);
    }

    std::vector<bool> result;
    result.reserve ((size_t) numSteps);
    for (const auto* list : { &leading, &remainder })
        for (const auto& group : *list)
            result.insert (result.end(), group.begin(), group.end());
    return result;
}

void EuclideanRhythm::rebuildPattern()
{
    pattern = distributeHits (steps, hits);

    // The start moves to the left: 10010010 rotated by 2 becomes 01001010. The modulo keeps the
    // new start inside the pattern, so 10 on 8 steps acts like 2, and the check for an empty
    // pattern prevents a division by zero.
    if (rotation > 0 && ! pattern.empty())
        std::rotate (pattern.begin(), pattern.begin() + (std::ptrdiff_t) ((size_t) rotation % pattern.size()), pattern.end());
}

//==============================================================================
bool EuclideanRhythm::transform (NoteEvent& event)
{
    if (event.isNoteOn)
    {
        noteTemplate = event;
        active = true;
    }
    else
    {
        active = false;   // any pitch, any channel
    }
    return false;
}

void EuclideanRhythm::tick (double deltaBeats)
{
    Transformer::tick (deltaBeats);

    if (pattern.empty() || ! enabled || ! active || ! std::isfinite (deltaBeats))
        return;

    // A step of 0 or less could never be used up: the rhythm stands still instead of looping.
    if (! (stepLength > 0.0) || ! std::isfinite (stepLength))
        return;

    // Beats left over after the last whole step count toward the next call: with `stepLength` 0.5,
    // an addition of 1.2 to an empty accumulator plays two steps and keeps 0.2.
    beatAccumulator += deltaBeats;
    while (beatAccumulator >= stepLength)
    {
        beatAccumulator -= stepLength;

        // A pattern shortened under the index: continue from the index modulo the new length.
        if (stepIndex >= pattern.size())
            stepIndex %= pattern.size();

        if (pattern[stepIndex])
        {
            // Pitch, velocity and channel come from the held note. The length is replaced, so a
            // step of 0.5 gives 0.4 beats however long the incoming note was.
            auto on = noteTemplate;
            on.isNoteOn = true;
            on.sourcePosition = 0.0;
            on.outputIndex = 0;
            on.duration = gateFraction * stepLength;
            emit (on);

            auto off = on;
            off.isNoteOn = false;
            emitDelayed (off, on.duration);
        }

        stepIndex = (stepIndex + 1) % pattern.size();
        // Published after the advance, so displays see the step to be played next. Relaxed order
        // is enough, as readers take nothing but this one number from it.
        playPosition.store ((int) stepIndex, std::memory_order_relaxed);
    }
}

void EuclideanRhythm::reset()
{
    Transformer::reset();
    // After a reset the rhythm waits for a new note-on. The pattern itself stays, since it depends
    // only on the settings.
    active = false;
    stepIndex = 0;
    playPosition.store (0, std::memory_order_relaxed);
    beatAccumulator = 0.0;
}

//==============================================================================
juce::String EuclideanRhythm::getSummaryText() const
{
    auto text = juce::String (hits) + "/" + juce::String (steps);
    if (rotation != 0)
        text << " r" << rotation;
    return text;
}

juce::ValueTree EuclideanRhythm::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (EuclideanRhythmKeys::steps, steps, nullptr);
    tree.setProperty (EuclideanRhythmKeys::hits, hits, nullptr);
    tree.setProperty (EuclideanRhythmKeys::rotation, rotation, nullptr);
    tree.setProperty (EuclideanRhythmKeys::stepLength, stepLength, nullptr);
    return tree;
}

void EuclideanRhythm::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    // Saved trees can hold anything: the pattern is allocated from `steps` and the tick loops
    // once per step length, so both are kept to the editor's ranges.
    steps = std::clamp (readTreeInt (tree, EuclideanRhythmKeys::steps, 8), 1, maxSteps);
    // `steps` has to be clamped first: it is the upper limit here and the divisor of the rotation
    // below, where it must not be 0.
    hits = std::clamp (readTreeInt (tree, EuclideanRhythmKeys::hits, 3), 0, steps);
    rotation = readTreeInt (tree, EuclideanRhythmKeys::rotation, 0) % steps;
    stepLength = std::max (readTreeDouble (tree, EuclideanRhythmKeys::stepLength, 0.5), minimumStepLength);
    // The pattern may now be shorter than `stepIndex`; tick() wraps the index before using it.
    rebuildPattern();
}

} // namespace orvel
