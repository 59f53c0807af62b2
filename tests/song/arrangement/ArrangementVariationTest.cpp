// Section roles and source variation: the level weights and their gains, the note variation per
// section type, and the states a Pattern or Rhythm receives, with fixed seeds.

#include "song/arrangement/ArrangementGenerator.h"

#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace orvel::test::arrangementVariationTest
{
namespace
{

using AG = ArrangementGenerator;

/** A C-major line of count notes, one per half beat, over two octaves, at velocity 0.6. */
std::vector<PatternNote> cMajorLine (int count, double duration = 0.5)
{
    // Four of the twelve pitches are a C or a G, so they make up a third of any line whose count
    // is a multiple of 12. The starts are multiples of 0.5, which a double holds exactly, so the
    // tests can compare positions and fmod results without a tolerance.
    static const int steps[] = { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79 };
    std::vector<PatternNote> notes;
    for (int i = 0; i < count; ++i)
    {
        PatternNote note;
        note.start = 0.5 * i;
        note.duration = duration;
        note.pitch = steps[i % 12];
        note.velocity = 0.6f;
        notes.push_back (note);
    }
    return notes;
}

// The tonic 0 stands for C, and a negative degree is taken as a pitch outside the scale.
bool inScale (int pitch) { return getScaleDegree (getScaleIntervals ("Major"), pitch, 0) >= 0; }

TEST (ArrangementRoles, WeightsFollowTheSectionTypeAndUnknownTypesTakeTheLastRow)
{
    struct Case { int type; float drums, bass, pad, melody, lead; };
    // The types 17 and -3 lie on either side of the known ones. Both must give the same fallback
    // weights, so an index out of range in either direction is covered.
    for (const auto& c : { Case { AG::intro, 0.4f, 0.0f, 0.3f, 0.0f, 0.0f }, Case { AG::chorus, 1.0f, 1.0f, 0.7f, 1.0f, 1.0f },
                           Case { AG::breakSection, 0.0f, 0.0f, 1.0f, 0.4f, 0.0f }, Case { AG::d, 0.8f, 0.9f, 0.8f, 0.7f, 0.6f },
                           Case { 17, 0.8f, 0.7f, 0.5f, 0.7f, 0.5f }, Case { -3, 0.8f, 0.7f, 0.5f, 0.7f, 0.5f } })
    {
        auto w = AG::getRoleWeights (c.type);
        EXPECT_EQ (w.size(), 5u);
        EXPECT_FLOAT_EQ (w[AG::drums], c.drums) << c.type;
        EXPECT_FLOAT_EQ (w[AG::bass], c.bass) << c.type;
        EXPECT_FLOAT_EQ (w[AG::pad], c.pad) << c.type;
        EXPECT_FLOAT_EQ (w[AG::melody], c.melody) << c.type;
        EXPECT_FLOAT_EQ (w[AG::lead], c.lead) << c.type;
    }

    // An audible weight gives the base gain plus 20 * log10 (weight), held at -96 dB or above: 0.5
    // at 0 dB gives -6.02, and 0.01 at -90 dB would give -130 without the limit. A weight of 0.001
    // already counts as silence, since the formula alone would give -57 dB for it with a base of 3
    // dB.
    EXPECT_FLOAT_EQ (AG::weightToGainDb (0.0f, 0.0f), -96.0f);
    EXPECT_FLOAT_EQ (AG::weightToGainDb (0.001f, 3.0f), -96.0f);
    EXPECT_FLOAT_EQ (AG::weightToGainDb (1.0f, -3.0f), -3.0f);
    EXPECT_NEAR (AG::weightToGainDb (0.5f, 0.0f), -6.02f, 0.01f);
    EXPECT_FLOAT_EQ (AG::weightToGainDb (0.01f, -90.0f), -96.0f) << "never below -96 dB";
    EXPECT_FLOAT_EQ (AG::weightToGainDb (std::numeric_limits<float>::quiet_NaN(), 0.0f), -96.0f);
}

TEST (ArrangementRoles, ASilentRolePlaysAtTheLowestGainOfItsPluginNode)
{
    // A weight of 0 asks for -96 dB; the Plugin node it is given to plays it at its floor, -60 dB.
    struct Case { float weight, baseGainDb, expectedDb; };
    // The weight 0.0005 is so small that it counts as silent whatever its base gain. The last
    // case, at about -6.02 dB, lies above the node's floor and must pass through unchanged.
    for (const auto& c : { Case { 0.0f, 0.0f, -60.0f }, Case { 0.0f, 6.0f, -60.0f }, Case { 0.0005f, -3.0f, -60.0f },
                           Case { 0.5f, 0.0f, 20.0f * std::log10 (0.5f) } })
    {
        PluginNode node;
        node.setGainDb (AG::weightToGainDb (c.weight, c.baseGainDb));
        // The getter and the node's gain parameter have to show the same limited value, so both
        // are read.
        EXPECT_FLOAT_EQ (node.getGainDb(), c.expectedDb) << c.weight << " at " << c.baseGainDb << " dB";
        ASSERT_NE (node.findParameter ("gain"), nullptr);
        EXPECT_FLOAT_EQ (node.findParameter ("gain")->getValue(), c.expectedDb);
    }
}

TEST (ArrangementNoteVariation, ABreakdownKeepsAboutAThirdOfTheNotesLongAndQuiet)
{
    ArrangementRandom random (11);
    const auto base = cMajorLine (300);
    const auto varied = AG::varyNotes (base, AG::breakdown, AG::melody, 0, "Major", random);
    // A third of 300 is 100, and the bounds leave room for the chance in which notes are kept.
    EXPECT_GT (varied.size(), 60u);
    EXPECT_LT (varied.size(), 120u);
    for (size_t i = 0; i < varied.size(); ++i)
    {
        // The line has notes of 0.5 beats at velocity 0.6, so these limits hold only if every note
        // that was kept has also been lengthened and made quieter.
        EXPECT_GE (varied[i].duration, 2.0);
        EXPECT_LE (varied[i].velocity, 0.5f);
        EXPECT_GE (varied[i].velocity, 0.05f);
        if (i > 0)
        {
            EXPECT_GE (varied[i].start, varied[i - 1].start);
        }
    }
}

TEST (ArrangementNoteVariation, DrumsNeverChangePitchAndAChorusOnlyRaisesVelocity)
{
    ArrangementRandom random (5);
    auto base = cMajorLine (40);
    // This note would only reach 0.1 * 1.2 = 0.12 and has to be lifted to the minimum of 0.5,
    // while the others reach 0.6 * 1.2 = 0.72. One line thus covers both sides of the maximum.
    base[3].velocity = 0.1f;
    const auto varied = AG::varyNotes (base, AG::chorus, AG::drums, 0, "Major", random);
    ASSERT_EQ (varied.size(), base.size());
    for (size_t i = 0; i < base.size(); ++i)
    {
        EXPECT_EQ (varied[i].pitch, base[i].pitch);
        EXPECT_GE (varied[i].velocity, 0.5f);
        EXPECT_FLOAT_EQ (varied[i].velocity, std::max (0.5f, base[i].velocity * 1.2f));
    }

    ArrangementRandom melodyRandom (5);
    // Notes, section type and seed are the same as above, so the octave comes from the role alone.
    const auto melodyChorus = AG::varyNotes (base, AG::chorus, AG::melody, 0, "Major", melodyRandom);
    ASSERT_EQ (melodyChorus.size(), base.size());
    for (size_t i = 0; i < base.size(); ++i)
    {
        EXPECT_EQ (melodyChorus[i].pitch, base[i].pitch + 12) << "a melody chorus goes up an octave";
    }
}

TEST (ArrangementNoteVariation, APreChorusRaisesVelocityAndEchoesAboutOneNoteInSeven)
{
    ArrangementRandom random (23);
    const auto base = cMajorLine (280);
    const auto varied = AG::varyNotes (base, AG::b, AG::melody, 0, "Major", random);

    int originals = 0, echoes = 0;
    for (const auto& note : varied)
    {
        // An echo's pitch is only required to be in the scale here; it is not compared with the
        // note it follows.
        EXPECT_TRUE (inScale (note.pitch)) << note.pitch;
        // The originals start on multiples of 0.5 and the echoes a quarter beat later, so the
        // position alone tells them apart.
        const bool onHalfBeat = std::fmod (note.start, 0.5) == 0.0;
        if (onHalfBeat)
        {
            ++originals;
            // An original ends at 0.6 * 1.15 = 0.69, and its echo at three quarters of that,
            // 0.5175.
            EXPECT_FLOAT_EQ (note.velocity, 0.6f * 1.15f);
        }
        else
        {
            ++echoes;
            EXPECT_EQ (std::fmod (note.start, 0.5), 0.25);
            EXPECT_FLOAT_EQ (note.velocity, 0.6f * 1.15f * 0.75f);
        }
    }
    EXPECT_EQ (originals, 280);
    // One in seven of 280 notes is 40, with a margin on both sides for chance.
    EXPECT_GT (echoes, 20);
    EXPECT_LT (echoes, 65);
}

TEST (ArrangementNoteVariation, ABuildupEchoesAboutOneNoteInFourAnEighthBeatLaterAtItsPitch)
{
    ArrangementRandom random (31);
    const auto base = cMajorLine (280);
    const auto varied = AG::varyNotes (base, AG::buildup, AG::melody, 0, "Major", random);

    // Starts can serve as keys because multiples of an eighth are exact in a double: an echo at
    // 2.125 minus 0.125 finds the note at 2.0. For a start that belongs to no note, at() throws
    // and the test fails.
    std::map<double, int> pitchAt;
    for (const auto& note : base)
        pitchAt[note.start] = note.pitch;

    int originals = 0, echoes = 0;
    for (const auto& note : varied)
    {
        if (std::fmod (note.start, 0.5) == 0.0)
        {
            ++originals;
            // Originals drop slightly to 0.57 and echoes to 0.8 of that, 0.456.
            EXPECT_FLOAT_EQ (note.velocity, 0.6f * 0.95f);
            EXPECT_EQ (note.pitch, pitchAt.at (note.start));
        }
        else
        {
            ++echoes;
            EXPECT_EQ (std::fmod (note.start, 0.5), 0.125);
            EXPECT_FLOAT_EQ (note.velocity, 0.6f * 0.95f * 0.8f);
            EXPECT_EQ (note.pitch, pitchAt.at (note.start - 0.125)) << "an echo keeps its note's pitch";
        }
    }
    EXPECT_EQ (originals, 280);
    // One in four of 280 notes is 70, again with a margin for chance.
    EXPECT_GT (echoes, 45);
    EXPECT_LT (echoes, 95);
    // An echo starts before the next original, so it has to be placed between the two and cannot
    // simply be appended.
    EXPECT_TRUE (std::is_sorted (varied.begin(), varied.end(),
                                 [] (const PatternNote& l, const PatternNote& r) { return l.start < r.start; }));
}

TEST (ArrangementNoteVariation, TheIntroSparesRootsAndFifthsAndABassChorusAddsLowOctaves)
{
    ArrangementRandom random (3);
    const auto base = cMajorLine (1200);   // 400 Cs and Gs, 800 others
    const auto intro = AG::varyNotes (base, AG::intro, AG::melody, 0, "Major", random);
    int tonic = 0, other = 0;
    for (const auto& note : intro)
    {
        EXPECT_LE (note.velocity, 0.7f);
        (note.pitch % 12 == 0 || note.pitch % 12 == 7 ? tonic : other)++;
    }
    // Roots and fifths are removed with 0.3 t, the rest with t (t in 0.4..0.6): far more of them stay.
    EXPECT_GT ((double) tonic / 400.0, 0.75);
    // With t from 0.4 to 0.6, 82 to 88 percent of the roots and fifths stay, but only 40 to 60
    // percent of the other notes. The two bounds lie just outside these ranges.
    EXPECT_LT ((double) other / 800.0, 0.65);

    auto bassLine = cMajorLine (200);
    // Two octaves down, the lowest note is 36, so a copy one octave lower can reach 24, the limit
    // checked below.
    for (auto& note : bassLine)
        note.pitch -= 24;
    ArrangementRandom bassRandom (3);
    const auto chorus = AG::varyNotes (bassLine, AG::drop, AG::bass, 0, "Major", bassRandom);
    // The surplus over 200 equals the number of copies only as long as no note of the line itself
    // is removed.
    const auto lowCopies = (int) chorus.size() - 200;
    EXPECT_GT (lowCopies, 30);
    EXPECT_LT (lowCopies, 95);
    for (const auto& note : chorus)
    {
        EXPECT_GE (note.pitch, 36 - 12);
    }
}

TEST (ArrangementNoteVariation, EmptyNotesStayEmptyAndBrokenFieldsDoNotCrash)
{
    ArrangementRandom random (9);
    // The range goes one past the types 0 to 16 at both ends, so unknown types are tried with an
    // empty list too.
    for (int type = -1; type <= 17; ++type)
    {
        EXPECT_TRUE (AG::varyNotes ({}, type, AG::melody, 0, "Major", random).empty()) << type;
    }

    auto broken = cMajorLine (12);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each broken value sits in a note of its own, so every field is tried separately. NaN
    // compares false with everything, which makes the start a hard case for code that orders notes
    // by it.
    broken[2].start = nan;
    broken[4].duration = nan;
    broken[5].velocity = std::numeric_limits<float>::quiet_NaN();
    broken[7].start = std::numeric_limits<double>::infinity();
    for (int type = 0; type <= 16; ++type)
    {
        ArrangementRandom r ((std::uint64_t) type + 1);
        const auto varied = AG::varyNotes (broken, type, AG::lead, 2, "Minor", r);
        // A variation may add at most one extra note for each note it was given.
        EXPECT_LE (varied.size(), 2 * broken.size()) << type;
        if (type == AG::verse || type == AG::a || type == AG::loop)
            continue;   // these touch only some velocities; the rest are copied as they are
        for (const auto& note : varied)
        {
            EXPECT_FALSE (std::isnan (note.velocity)) << type;
            EXPECT_GE (note.velocity, 0.0f) << type;
            EXPECT_LE (note.velocity, 1.0f) << type;
        }
    }
}

TEST (ArrangementNoteVariation, OneSeedTwiceGivesTheSameNotes)
{
    const auto base = cMajorLine (64);
    for (int type = 0; type <= 16; ++type)
    {
        // Two generators are needed, since a shared one would go on with different numbers in the
        // second call.
        ArrangementRandom first (99), second (99);
        const auto a = AG::varyNotes (base, type, AG::melody, 0, "Major", first);
        const auto b = AG::varyNotes (base, type, AG::melody, 0, "Major", second);
        ASSERT_EQ (a.size(), b.size()) << type;
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ (a[i].start, b[i].start);
            EXPECT_EQ (a[i].pitch, b[i].pitch);
            EXPECT_EQ (a[i].velocity, b[i].velocity);
            EXPECT_EQ (a[i].timingOffset, b[i].timingOffset);
        }
        // Equal notes could hide an extra draw, which would shift everything generated afterwards
        // from the same generator.
        EXPECT_EQ (first.raw(), second.raw()) << "both used the same number of draws";
    }
}

TEST (ArrangementSourceStates, WithoutAGeneratorEachRoleBeyondTheStatesGetsAVariedState)
{
    Pattern pattern;
    for (const auto& note : cMajorLine (16))
        pattern.addNote (note);
    // Sixteen notes half a beat apart fill exactly 8 beats, and the new state has to take over
    // this length.
    pattern.states[0].length = 8.0;

    const std::vector<int> aaba { AG::a, AG::b };
    ArrangementRandom random (4);
    // State 0 serves the first role, so two roles need one new state. With nullptr for the
    // generator, its notes come from varying those of state 0 for type b.
    AG::varyPatternStates (pattern, AG::melody, aaba, nullptr, 0, "Major", random);
    ASSERT_EQ (pattern.getNumStates(), 2);
    EXPECT_EQ (pattern.states[1].length, 8.0);
    const auto roleB = pattern.copyNotes (1);
    // Type b keeps all 16 notes and may add echoes, so 16 is the least. The loop skips the echoes,
    // which start off the half beats and are quieter.
    ASSERT_GE (roleB.size(), 16u);
    for (const auto& note : roleB)
        if (std::fmod (note.start, 0.5) == 0.0)
        {
            EXPECT_FLOAT_EQ (note.velocity, 0.6f * 1.15f);
        }
    EXPECT_EQ (pattern.getActiveState(), 0) << "the active state does not move";

    // A second pass finds as many states as roles and adds none.
    AG::varyPatternStates (pattern, AG::melody, aaba, nullptr, 0, "Major", random);
    EXPECT_EQ (pattern.getNumStates(), 2);

    Pattern full;
    while (full.getNumStates() < 16)
        full.addState();
    // Twenty roles ask for more than the 16 states already there, and the call has to stop at that
    // number.
    AG::varyPatternStates (full, AG::melody, std::vector<int> (20, AG::verse), nullptr, 0, "Major", random);
    EXPECT_EQ (full.getNumStates(), 16);
}

TEST (ArrangementSourceStates, ARhythmGetsDrumStatesWithItsLanesAndLength)
{
    Rhythm rhythm;
    rhythm.states[0].length = 8.0;
    // Even steps go to lane 0 and odd steps to lane 1, which puts 16 hits into the 8 beats.
    for (int step = 0; step < 16; ++step)
        rhythm.setHit (step % 2 == 0 ? 0 : 1, 0.5 * step, 0.3f);

    const std::vector<int> roles { AG::verse, AG::chorus, AG::breakdown };
    ArrangementRandom random (8);
    AG::varyRhythmStates (rhythm, roles, nullptr, random);
    ASSERT_EQ (rhythm.getNumStates(), 3);
    EXPECT_EQ (rhythm.states[1].length, 8.0);

    // The Chorus state keeps every hit in its lane and raises it to at least 0.5.
    int chorusHits = 0;
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        for (const auto& hit : rhythm.states[1].lanes[(size_t) lane].hits)
        {
            ++chorusHits;
            // 0.3 * 1.2 is only 0.36, so the minimum applies to every hit and the result is
            // exactly 0.5.
            EXPECT_FLOAT_EQ (hit.velocity, 0.5f);
            EXPECT_EQ (rhythm.states[1].lanes[(size_t) lane].midiNote, rhythm.states[0].lanes[(size_t) lane].midiNote);
        }
    EXPECT_EQ (chorusHits, 16);

    int breakdownHits = 0;
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        breakdownHits += (int) rhythm.states[2].lanes[(size_t) lane].hits.size();
    // Fewer hits than the original 16 show that the state was thinned out and not merely
    // duplicated.
    EXPECT_LT (breakdownHits, 16);
}

} // namespace
} // namespace orvel::test::arrangementVariationTest
