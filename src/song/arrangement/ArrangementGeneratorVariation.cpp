/*
 * Gives the sections of a song their own versions of the material and their own role levels.
 * varySources hands each Rhythm or Pattern to a method that appends states, aiming at one per role
 * with a ceiling of 16. A Generator, when given, learns from the existing material and makes
 * states first; varyNotes, which reworks a copy of the base notes by section type, supplies those
 * still lacking. States already present count towards the first roles, so new ones start at the
 * role after them. varyNotes draws from one shared random stream, so adding or moving a draw
 * changes the variations that follow.
 */
#include "song/arrangement/ArrangementGenerator.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/ScaleLibrary.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvel
{

namespace
{

/** A velocity scaled and kept within [low, high]; a value that is not a number becomes low. */
float scaledVelocity (float velocity, float factor, float low, float high)
{
    const float v = velocity * factor;
    // The negated test catches NaN as well as values that are too low.
    if (! (v >= low))
        return low;
    return std::min (v, high);
}

// A NaN start would break the strict ordering std::stable_sort needs, so non-finite starts sort as
// beat 0. The note itself keeps its value.
double sortKey (const PatternNote& note) { return std::isfinite (note.start) ? note.start : 0.0; }

/** Removes each note, in order, when a draw falls below p. */
void removeWithProbability (std::vector<PatternNote>& notes, ArrangementRandom& random,
                            const std::function<float (const PatternNote&)>& probability)
{
    std::vector<PatternNote> kept;
    kept.reserve (notes.size());
    // Each note costs one draw whatever its probability, so the number of draws depends on the
    // note count alone.
    for (const auto& note : notes)
        if (! (random.uniformReal (0.0f, 1.0f) < probability (note)))
            kept.push_back (note);
    notes = std::move (kept);
}

/** Appends, for each note there before the call and in order, an echo when a draw falls below
    probability: the note moved later by beatsLater, its velocity scaled by velocityFactor (not
    below velocityFloor), then passed to reshape (which may draw further). */
void addEchoes (std::vector<PatternNote>& notes, ArrangementRandom& random, float probability, double beatsLater,
                float velocityFactor, float velocityFloor, const std::function<void (PatternNote&)>& reshape)
{
    const size_t count = notes.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (! (random.uniformReal (0.0f, 1.0f) < probability))
            continue;
        // A copy, not a reference: push_back may reallocate the vector while the echo is in use.
        auto echo = notes[i];
        echo.start += beatsLater;
        echo.velocity = scaledVelocity (echo.velocity, velocityFactor, velocityFloor, 1.0f);
        reshape (echo);
        notes.push_back (echo);
    }
}

bool isType (int type, std::initializer_list<int> types)
{
    return std::find (types.begin(), types.end(), type) != types.end();
}
} // namespace

// Each row holds weights for drums through lead in enumerator order, so the columns and the loop
// below rely on those values running from 0 to 4.
std::map<int, float> ArrangementGenerator::getRoleWeights (int sectionType)
{
    static const float rows[18][5] = {
        { 0.4f, 0.0f, 0.3f, 0.0f, 0.0f }, { 1.0f, 0.8f, 0.3f, 0.7f, 0.0f }, { 1.0f, 0.9f, 0.5f, 0.8f, 0.3f },
        { 1.0f, 1.0f, 0.7f, 1.0f, 1.0f }, { 0.5f, 0.6f, 1.0f, 0.8f, 0.0f }, { 0.0f, 0.0f, 1.0f, 0.4f, 0.0f },
        { 0.7f, 0.5f, 0.8f, 0.6f, 0.3f }, { 1.0f, 1.0f, 0.5f, 0.9f, 1.0f }, { 0.5f, 0.3f, 0.6f, 0.4f, 0.0f },
        { 0.8f, 0.7f, 0.4f, 0.6f, 0.0f }, { 0.9f, 0.8f, 0.5f, 0.8f, 0.5f }, { 1.0f, 1.0f, 0.7f, 1.0f, 0.8f },
        { 0.8f, 0.9f, 0.8f, 0.7f, 0.6f }, { 0.6f, 0.5f, 0.9f, 0.5f, 0.4f }, { 0.8f, 0.7f, 0.4f, 0.6f, 0.0f },
        { 0.9f, 0.8f, 0.5f, 0.8f, 0.5f }, { 0.0f, 0.0f, 1.0f, 0.4f, 0.0f }, { 0.8f, 0.7f, 0.5f, 0.7f, 0.5f },
    };
    // Row 17 is the fallback for section types outside 0 to 16, including negative ones.
    const auto& row = rows[sectionType >= 0 && sectionType <= 16 ? sectionType : 17];
    std::map<int, float> weights;
    for (int kind = drums; kind <= lead; ++kind)
        weights[kind] = row[kind];
    return weights;
}

// Turns a linear weight into decibels on top of the base gain: weight 1 gives the base itself, and
// 0.5 about 6 dB less. Weights up to 0.001, NaN and non-finite results all give the floor of -96.
float ArrangementGenerator::weightToGainDb (float weight, float baseGainDb)
{
    if (! (weight > 0.001f))
        return -96.0f;
    const float db = 20.0f * std::log10 (weight) + baseGainDb;
    return std::isfinite (db) ? std::max (-96.0f, db) : -96.0f;
}

// Works on a copy and leaves the input alone. Each branch reshapes the notes for its group of
// section types; then the shared tail restores time order and, except for drums, puts the pitches
// back in the scale. A type with no branch returns the notes exactly as they came, neither sorted
// nor snapped.
std::vector<PatternNote> ArrangementGenerator::varyNotes (const std::vector<PatternNote>& input, int sectionType,
                                                          int kind, int root, const juce::String& scaleName,
                                                          ArrangementRandom& random)
{
    auto notes = input;
    const auto& intervals = getScaleIntervals (scaleName);
    // A drum note's pitch selects which drum sounds, so it must not be moved or snapped to a
    // scale.
    const bool melodic = kind != drums;
    auto snap = [&] (int pitch) { return quantizeToScale (intervals, pitch, root); };
    auto scaleAll = [&notes] (float factor, float low, float high)
    {
        for (auto& note : notes)
            note.velocity = scaledVelocity (note.velocity, factor, low, high);
    };

    if (isType (sectionType, { intro }))
    {
        const float t = random.uniformReal (0.4f, 0.6f);
        // Notes on degrees 0 and 4 are more likely to survive, which keeps the harmony
        // recognisable as the part thins out: with t = 0.5 they go with probability 0.15, the
        // others with 0.5.
        removeWithProbability (notes, random, [&] (const PatternNote& note)
        {
            const int degree = getScaleDegree (intervals, note.pitch, root);
            return degree == 0 || degree == 4 ? 0.3f * t : t;
        });
        scaleAll (0.6f, 0.05f, 0.7f);
    }
    else if (isType (sectionType, { verse, a, loop }))
    {
        for (auto& note : notes)
        {
            if (random.uniformReal (0.0f, 1.0f) < 0.3f)
            {
                // The change is at most 0.075 either way: u = 0.9 adds 0.06, so a velocity of 0.8
                // becomes 0.86.
                const float u = random.uniformReal (0.0f, 1.0f);
                note.velocity = scaledVelocity (note.velocity + (u - 0.5f) * 0.15f, 1.0f, 0.1f, 1.0f);
            }
            // The new offset replaces the one the note had and can only delay it.
            if (random.uniformReal (0.0f, 1.0f) < 0.2f)
                note.timingOffset = (double) random.uniformReal (0.0f, 1.0f) * 0.025;
        }
    }
    else if (isType (sectionType, { preChorus, b, variation }))
    {
        scaleAll (1.15f, 0.1f, 1.0f);
        addEchoes (notes, random, 0.15f, 0.25, 0.75f, 0.1f,
                   [&] (PatternNote& echo)
                   {
                       if (melodic)
                       {
                           const float u = random.uniformReal (0.0f, 1.0f);
                           // Truncation towards zero leaves the pitch unmoved for about half the
                           // draws, before snapping: u = 0.6 gives 0.4 and so 0, while u = 0.9
                           // gives 1.6 and so 1.
                           echo.pitch = snap (echo.pitch + (int) std::trunc ((u - 0.5f) * 4.0f));
                       }
                   });
    }
    else if (isType (sectionType, { chorus, drop, c }))
    {
        scaleAll (1.2f, 0.5f, 1.0f);
        if (kind == melody || kind == lead)
        {
            for (auto& note : notes)
                note.pitch = juce::jlimit (0, 127, note.pitch + 12);
        }
        else if (kind == bass)
        {
            // The count is taken first so that the octaves appended below are not doubled in turn.
            const size_t count = notes.size();
            for (size_t i = 0; i < count; ++i)
            {
                // The draw stands before the pitch test, so low notes use up a random number too.
                // The limit of 24 keeps the lower octave at pitch 12 or above.
                if (random.uniformReal (0.0f, 1.0f) < 0.3f && notes[i].pitch >= 24)
                {
                    auto octave = notes[i];
                    octave.pitch -= 12;
                    octave.velocity = scaledVelocity (octave.velocity, 0.7f, 0.5f, 1.0f);
                    notes.push_back (octave);
                }
            }
        }
    }
    else if (isType (sectionType, { bridge, d }))
    {
        // A single draw for the whole part, so its notes all move by the same 5 or 7 semitones
        // before snapping and the line keeps its outline.
        const float s = random.uniformReal (0.0f, 1.0f);
        if (melodic)
            for (auto& note : notes)
                note.pitch = juce::jlimit (0, 127, snap (note.pitch + (s < 0.5f ? 5 : 7)));
        scaleAll (0.85f, 0.1f, 0.9f);
        removeWithProbability (notes, random, [] (const PatternNote&) { return 0.15f; });
    }
    else if (isType (sectionType, { breakdown, breakSection }))
    {
        removeWithProbability (notes, random, [] (const PatternNote&) { return 0.7f; });
        scaleAll (0.4f, 0.05f, 0.5f);
        // Few notes are left, so short ones are lengthened to 2.0 to fill the gaps. NaN durations
        // are replaced as well.
        if (melodic)
            for (auto& note : notes)
                if (! (note.duration >= 2.0))
                    note.duration = 2.0;
    }
    else if (isType (sectionType, { buildup }))
    {
        scaleAll (0.95f, 0.3f, 1.0f);
        addEchoes (notes, random, 0.25f, 0.125, 0.8f, 0.3f, [] (PatternNote&) {});
    }
    else if (isType (sectionType, { outro, e }))
    {
        const float t = random.uniformReal (0.3f, 0.5f);
        removeWithProbability (notes, random, [t] (const PatternNote&) { return t; });
        scaleAll (0.5f, 0.05f, 0.7f);
    }
    else
    {
        return notes;
    }

    // Echoes and octaves were appended at the end and have to be merged into time order. Stability
    // keeps notes with equal starts in their previous order.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const PatternNote& l, const PatternNote& r) { return sortKey (l) < sortKey (r); });
    if (melodic)
        for (auto& note : notes)
            note.pitch = snap (note.pitch);
    return notes;
}

// Several of these changes are relative, such as the octave and template steps, so repeated calls
// add up unless the caller restores the rules in between. The groups differ from those in
// varyNotes: c goes with bridge here, and buildup, among others, is left untouched.
void ArrangementGenerator::applySectionRuleTweaks (Generator& generator, int sectionType)
{
    generator.editActiveState ([sectionType] (GeneratorState& state)
    {
        if (isType (sectionType, { verse, a }))
        {
            state.contour.shape = 5;
            state.harmony.chordToneBias = 0.4f;
        }
        else if (isType (sectionType, { chorus, drop }))
        {
            state.scale.baseOctave += 1;
            state.contour.shape = 3;
            state.harmony.chordToneBias = 0.8f;
            state.rhythm.noteProbability = std::min (1.0f, state.rhythm.noteProbability + 0.15f);
        }
        else if (isType (sectionType, { bridge, c }))
        {
            state.harmony.chordToneBias = 0.3f;
            state.harmony.templateIndex += 1;
            state.motive.developmentProbability = std::min (1.0f, state.motive.developmentProbability + 0.2f);
            state.contour.shape = 6;
        }
        else if (isType (sectionType, { breakdown, breakSection }))
        {
            state.scale.baseOctave -= 1;
            // The lower bound also lifts sparse settings: 0.6 drops to 0.25, while 0.4 and 0.1
            // both end at 0.15.
            state.rhythm.noteProbability = std::max (0.15f, state.rhythm.noteProbability - 0.35f);
            state.contour.shape = 2;
        }
        else if (isType (sectionType, { outro }))
        {
            state.contour.shape = 2;
            state.rhythm.noteProbability = std::max (0.2f, state.rhythm.noteProbability - 0.2f);
        }
    });
}

void ArrangementGenerator::varyPatternStates (Pattern& pattern, int kind, const std::vector<int>& roles,
                                              Generator* generator, int root, const juce::String& scaleName,
                                              ArrangementRandom& random)
{
    const int active = pattern.getActiveState();
    // Copied before any state is added, so each variation starts from the original notes and not
    // from an earlier variation.
    const auto base = pattern.copyNotes (active);
    const double length = pattern.states[(size_t) active].length;
    const int roleCount = (int) roles.size();

    if (generator != nullptr)
    {
        generator->learnFromPattern (pattern);
        // A copy of the rules as learned, taken before the first tweak, to reset the generator
        // after each role.
        const auto learned = generator->getState (generator->getActiveState());
        for (int i = pattern.getNumStates(); i < roleCount && pattern.getNumStates() <= 15; ++i)
        {
            const int before = pattern.getNumStates();
            applySectionRuleTweaks (*generator, roles[(size_t) i]);
            // One state per call, because each role needs its own tweaks.
            generator->fillPatternStates (pattern, 1, length);
            // These five rules are the ones applySectionRuleTweaks can alter. They are put back
            // before the check below, so leaving the loop early also leaves the generator as
            // learned.
            generator->setScaleRule (learned.scale);
            generator->setContourRule (learned.contour);
            generator->setHarmonyRule (learned.harmony);
            generator->setMotiveRule (learned.motive);
            generator->setRhythmRule (learned.rhythm);
            if (pattern.getNumStates() == before)
                break;
        }
        if (pattern.getNumStates() >= roleCount)
            return;
    }

    // Begins at the current state count, so it carries on from wherever the generator stopped and
    // does all the work when there is none.
    for (int i = pattern.getNumStates(); i < roleCount && pattern.getNumStates() <= 15; ++i)
        if (pattern.addStateFromNotes (varyNotes (base, roles[(size_t) i], kind, root, scaleName, random), length) < 0)
            break;
}

void ArrangementGenerator::varyRhythmStates (Rhythm& rhythm, const std::vector<int>& roles, Generator* generator,
                                             ArrangementRandom& random)
{
    const int roleCount = (int) roles.size();
    const double length = rhythm.states[(size_t) rhythm.getActiveState()].length;

    if (generator != nullptr)
    {
        generator->learnFromRhythm (rhythm);
        // Bounded by the room left under 16 states and by the roles beyond the first: 1 state and
        // 4 roles give min(15, 3) = 3. These states are requested in one call, without tweaks per
        // role.
        const int count = std::min (16 - rhythm.getNumStates(), roleCount - 1);
        if (count > 0)
        {
            generator->fillRhythmStates (rhythm, count, length);
            if (rhythm.getNumStates() >= roleCount)
                return;
        }
    }

    const auto base = rhythm.getActiveStateNotes();
    // Drum pitches are not snapped, so root 0 and "Major" matter just in the intro branch of
    // varyNotes, where the scale degree sets how likely a hit is to be dropped.
    for (int i = rhythm.getNumStates(); i < roleCount && rhythm.getNumStates() <= 15; ++i)
        if (rhythm.addStateFromNotes (varyNotes (base, roles[(size_t) i], drums, 0, "Major", random), length) < 0)
            break;
}

void ArrangementGenerator::varySources (const std::vector<Element>& elements, const std::vector<int>& roles,
                                        Generator* generator, int root, const juce::String& scaleName,
                                        ArrangementRandom& random)
{
    for (const auto& element : elements)
    {
        if (element.source == nullptr)
            continue;
        // The node type decides the cast. A Rhythm is varied as drums whatever the element's kind
        // says, and sources of other types are left as they are.
        if (element.source->getNodeType() == (int) NodeType::rhythm)
            varyRhythmStates (static_cast<Rhythm&> (*element.source), roles, generator, random);
        else if (element.source->getNodeType() == (int) NodeType::pattern)
            varyPatternStates (static_cast<Pattern&> (*element.source), element.kind, roles, generator, root,
                               scaleName, random);
    }
}

} // namespace orvel
