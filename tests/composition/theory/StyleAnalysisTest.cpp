/*
 * Checks how a list of notes is reduced to a StyleAnalysis: key, range, intervals, durations,
 * velocities, contour, phrase length and transitions. Most tests build a short melody with the
 * helpers, run analyseNotes and compare figures worked out by hand; others call a single stage
 * directly. The last two tests cover the other ways in: updateStyleProfile, which changes an
 * existing analysis one note at a time, and analyseRhythm, which starts from drum hits. Results
 * that come from a plain count or ratio are compared exactly, and rounded ones with a tolerance.
 */
#include "composition/sources/Rhythm.h"
#include "composition/theory/StyleAnalysis.h"

#include <gtest/gtest.h>

#include <vector>

namespace styleAnalysisTest
{

using orvel::analyseNotes;
using orvel::PatternNote;
using orvel::StyleAnalysis;

namespace
{
// The default velocity of 0.8 equals the default mean of an analysis, so tests that do not set it
// stay neutral in loudness.
PatternNote note (double start, double duration, int pitch, float velocity = 0.8f)
{
    PatternNote n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

/** One note per pitch, a beat apart, each a beat long. */
std::vector<PatternNote> melody (std::initializer_list<int> pitches, double step = 1.0, double duration = 1.0)
{
    std::vector<PatternNote> notes;
    // Step and duration are separate so that a caller can leave gaps; equal values make the notes
    // follow each other without silence.
    double t = 0.0;
    for (int p : pitches)
    {
        notes.push_back (note (t, duration, p));
        t += step;
    }
    return notes;
}

// Shared by the empty note list and the empty rhythm, so both must fall back to the same usable
// values and not to zeros. Only the learned lists stay empty.
void expectDefaults (const StyleAnalysis& a)
{
    EXPECT_EQ (a.detectedScale, "Major");
    EXPECT_EQ (a.detectedRoot, 0);
    EXPECT_EQ (a.pitchMin, 60);
    EXPECT_EQ (a.pitchMax, 72);
    EXPECT_EQ (a.baseOctave, 4);
    EXPECT_EQ (a.noteDensity, 2.0f);
    EXPECT_EQ (a.phraseLength, 4.0);
    EXPECT_EQ (a.motiveLength, 4);
    EXPECT_EQ (a.velocityMean, 0.8f);
    EXPECT_TRUE (a.transitions.empty());
    EXPECT_TRUE (a.degreeWeights.empty());
    EXPECT_TRUE (a.commonDurations.empty());
}
} // namespace

TEST (StyleAnalysis, DurationBuckets)
{
    // Upper limits are inclusive: 0.375 is still bucket 0 and 0.376 is bucket 1. Zero and negative
    // lengths fall into the first bucket, and anything above 3 into the last.
    const std::pair<double, int> cases[] = { { 0.375, 0 }, { 0.376, 1 }, { 0.75, 1 }, { 1.5, 2 }, { 3.0, 3 },
                                              { 3.01, 4 }, { 0.0, 0 }, { -2.0, 0 }, { 100.0, 4 } };
    for (auto [length, bucket] : cases)
        EXPECT_EQ (orvel::getDurationBucket (length), bucket) << length;
}

TEST (StyleAnalysis, EmptyListGivesTheDefaults)
{
    expectDefaults (analyseNotes ({}));
}

TEST (StyleAnalysis, SingleNote)
{
    const auto a = analyseNotes ({ note (0.0, 1.0, 64, 0.5f) });
    EXPECT_EQ (a.pitchHistogram[4], 1.0f);
    EXPECT_EQ (a.detectedScale, "Major");
    // The root is a pitch class: 64 % 12 = 4.
    EXPECT_EQ (a.detectedRoot, 4);
    EXPECT_EQ (a.keyConfidence, 0.0f);
    EXPECT_EQ (a.pitchMin, 64);
    EXPECT_EQ (a.pitchMax, 64);
    // Whole octaves counted from pitch 0: 64 / 12 gives 5.
    EXPECT_EQ (a.baseOctave, 5);
    // One note has no interval, so this ratio and the mean interval below are fixed fallbacks, not
    // measurements.
    EXPECT_EQ (a.stepwiseRatio, 0.5f);
    EXPECT_EQ (a.meanInterval, 2.0f);
    EXPECT_EQ (a.noteDensity, 1.0f);
    EXPECT_EQ (a.commonDurations, std::vector<double> ({ 1.0 }));
    EXPECT_EQ (a.durationWeights, std::vector<float> ({ 1.0f }));
    // One note over the four quarter-beat slots of its one-beat span; the rest probability is what
    // remains up to 1.
    EXPECT_EQ (a.noteProbability, 0.25f);
    EXPECT_EQ (a.restProbability, 0.75f);
    EXPECT_EQ (a.velocityMean, 0.5f);
    EXPECT_EQ (a.velocityMin, 0.5f);
    EXPECT_EQ (a.velocityMax, 0.5f);
    EXPECT_EQ (a.velocityStdDev, 0.0f);
    EXPECT_EQ (a.accentProbability, 0.0f);
    EXPECT_EQ (a.accentAmount, 0.0f);
    EXPECT_EQ (a.contourShape, 0);
    EXPECT_EQ (a.contourStrength, 0.0f);
    EXPECT_EQ (a.phraseLength, 4.0);
    // Density times half the phrase length: 1 x 4 / 2.
    EXPECT_EQ (a.motiveLength, 2);
    // One weight per degree of the detected scale, and the only note is its root.
    EXPECT_EQ (a.degreeWeights, std::vector<float> ({ 1, 0, 0, 0, 0, 0, 0 }));
}

TEST (StyleAnalysis, PitchIntervalAndDurationFigures)
{
    // C D E D C with durations 0.25 0.25 0.5 1 0.25, starting every half beat.
    std::vector<PatternNote> notes { note (0.0, 0.25, 60), note (0.5, 0.25, 62), note (1.0, 0.5, 64),
                                     note (1.5, 1.0, 62), note (2.0, 0.25, 60) };
    const auto a = analyseNotes (notes);

    EXPECT_EQ (a.pitchHistogram[0], 2.0f);
    EXPECT_EQ (a.pitchHistogram[2], 2.0f);
    EXPECT_EQ (a.pitchHistogram[4], 1.0f);
    EXPECT_EQ (a.keyConfidence, 0.7f);
    EXPECT_EQ (a.pitchMin, 60);
    EXPECT_EQ (a.pitchMax, 64);
    EXPECT_EQ (a.baseOctave, 5);
    // Index 12 stands for no movement, so +2 is counted at 14 and -2 at 10.
    EXPECT_EQ (a.intervalHistogram[14], 2.0f);
    EXPECT_EQ (a.intervalHistogram[10], 2.0f);
    EXPECT_EQ (a.stepwiseRatio, 1.0f);
    EXPECT_EQ (a.meanInterval, 2.0f);
    // The span ends where the last-starting note ends, at 2.0 + 0.25, although the note before it
    // sounds until 2.5.
    EXPECT_FLOAT_EQ (a.noteDensity, 5.0f / 2.25f);   // span 0 .. 2.25
    EXPECT_EQ (a.durationHistogram[0], 3.0f);
    // The most frequent length comes first. Three of the five notes last 0.25, hence the weight
    // 0.6, and the other two lengths get 0.2 each.
    EXPECT_EQ (a.commonDurations, std::vector<double> ({ 0.25, 0.5, 1.0 }));
    EXPECT_EQ (a.durationWeights, std::vector<float> ({ 0.6f, 0.2f, 0.2f }));
    // The 2.25 beats hold nine quarter-beat slots, of which five notes fill five.
    EXPECT_FLOAT_EQ (a.noteProbability, 5.0f / 9.0f);

    // Wide leaps are counted at the ends of the interval histogram.
    const auto leaps = analyseNotes (melody ({ 40, 80, 60 }));
    // The leaps are +40 and -20. The histogram clamps them to +12 and -12, at index 24 and 0,
    // while the mean uses the full sizes: (40 + 20) / 2 = 30.
    EXPECT_EQ (leaps.intervalHistogram[24], 1.0f);
    EXPECT_EQ (leaps.intervalHistogram[0], 1.0f);
    EXPECT_EQ (leaps.stepwiseRatio, 0.0f);
    EXPECT_EQ (leaps.meanInterval, 30.0f);
}

TEST (StyleAnalysis, VelocitiesAndAccents)
{
    auto notes = melody ({ 60, 62, 64, 65, 67 });
    const float velocities[] = { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i].velocity = velocities[i];

    const auto a = analyseNotes (notes);
    EXPECT_FLOAT_EQ (a.velocityMean, 0.6f);
    // The deviation divides by the number of notes: (4 x 0.01 + 0.16) / 5 = 0.04, whose root is
    // 0.2.
    EXPECT_NEAR (a.velocityStdDev, 0.2f, 1e-6f);
    EXPECT_EQ (a.velocityMin, 0.5f);
    EXPECT_EQ (a.velocityMax, 1.0f);
    EXPECT_FLOAT_EQ (a.accentProbability, 0.2f);   // only 1.0 lies above 0.6 + 1.5 x 0.2
    // The amount is how far the accented notes lie above the mean: 1.0 - 0.6.
    EXPECT_NEAR (a.accentAmount, 0.4f, 1e-6f);
}

TEST (StyleAnalysis, OnlyTheFirst256NotesOfTheListCount)
{
    std::vector<PatternNote> notes;
    for (int i = 0; i < 256; ++i)
        notes.push_back (note (100.0 + i * 0.5, 0.5, 60 + (i % 2) * 7));
    // These would come first if the list were sorted by time before being cut to 256, and would
    // then show up as pitch 90.
    for (int i = 0; i < 44; ++i)
        notes.push_back (note (i * 0.5, 0.5, 90));   // earlier in time, later in the list

    const auto a = analyseNotes (notes);
    float total = 0.0f;
    for (float v : a.pitchHistogram)
        total += v;
    EXPECT_EQ (total, 256.0f);
    EXPECT_EQ (a.pitchMax, 67);
    // Pitch 90 has pitch class 6, while the notes that count have only classes 0 and 7.
    EXPECT_EQ (a.pitchHistogram[6], 0.0f);
}

TEST (StyleAnalysis, Contours)
{
    struct Case
    {
        std::initializer_list<int> pitches;
        int shape;
        float strength;
    };
    // Strength is the correlation with a template. For 60, 64, 67 against a straight line it is 7
    // / (1.414 x 4.967) = 0.997. The seven-note zigzag gives 0.304 against a half-sine arch; a
    // triangular arch would give 0.320. A flat line has nothing to correlate, and two notes are
    // too few for a shape.
    const Case cases[] = {
        { { 60, 64, 67 }, 1, 0.997f },
        { { 67, 64, 60 }, 2, 0.997f },
        { { 60, 67, 60 }, 3, 1.0f },
        { { 67, 60, 67 }, 4, 1.0f },
        { { 60, 72, 60, 72, 60, 72, 60 }, 3, 0.304f },   // above 0.3 wins over the movement
        { { 60, 60, 60, 60 }, 0, 0.0f },
        { { 60, 72 }, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto a = analyseNotes (melody (c.pitches));
        EXPECT_EQ (a.contourShape, c.shape) << *c.pitches.begin() << " x" << c.pitches.size();
        EXPECT_NEAR (a.contourStrength, c.strength, 0.001f) << *c.pitches.begin() << " x" << c.pitches.size();
    }

    // A zigzag no template explains moves a lot: Random Walk, twice the movement capped at 1.
    const auto walk = orvel::detectContour (melody ({ 60, 67, 62, 66, 61, 67, 60, 66, 62 }));
    EXPECT_EQ (walk.shape, 5);
    EXPECT_EQ (walk.strength, 1.0f);
}

TEST (StyleAnalysis, PhraseLengths)
{
    // Two phrases of four half-beat notes with a gap of 2.5 beats.
    std::vector<PatternNote> notes;
    // The phrases run from 0 to 2 and from 4 to 6, measured to the end of their last note, so both
    // are 2 beats long.
    for (double t : { 0.0, 0.5, 1.0, 1.5, 4.0, 4.5, 5.0, 5.5 })
        notes.push_back (note (t, 0.5, 60));
    const auto a = analyseNotes (notes);
    EXPECT_EQ (a.phraseLength, 2.0);
    // Density counts the silence between the phrases: eight notes over the whole 6 beats.
    EXPECT_FLOAT_EQ (a.noteDensity, 8.0f / 6.0f);
    // Density times half the phrase is only 1.33, yet the expected length is 2.
    EXPECT_EQ (a.motiveLength, 2);

    // One phrase of 3, 6 and 12 beats snaps to 2 (tie to the smaller), 4 and 8.
    const std::pair<double, double> snaps[] = { { 1.0, 2.0 }, { 2.0, 4.0 }, { 4.0, 8.0 } };
    // The step is also the duration, so no silence splits the three notes and the phrase is three
    // steps long.
    for (auto [step, expected] : snaps)
        EXPECT_EQ (orvel::detectPhraseLength (melody ({ 60, 62, 64 }, step, step)), expected) << step;

    // Two notes are too few to measure, so the default is expected and not their 2 beats.
    EXPECT_EQ (orvel::detectPhraseLength (melody ({ 60, 62 })), 4.0);
    EXPECT_EQ (orvel::detectPhraseLength (melody ({ 60, 62, 64 }, 1000.0, 1000.0)), 4.0);   // nothing near
}

TEST (StyleAnalysis, TransitionsOfAShortMelody)
{
    const auto a = analyseNotes (melody ({ 60, 62, 64, 62, 60 }, 0.25, 0.25));
    // A context is two notes long, so five notes leave three that have a full context before them.
    ASSERT_EQ (a.transitions.size(), 3u);

    struct Expected
    {
        std::vector<int> pcs;
        int lastInterval, bucket, pc, iv;
    };
    const Expected expected[] = { { { 0, 2 }, 2, 0, 4, 2 }, { { 2, 4 }, 2, 0, 2, -2 }, { { 4, 2 }, -2, 0, 0, -2 } };
    for (const auto& e : expected)
    {
        // The key holds the pitch classes of the two previous notes, oldest first, the interval
        // between them and the duration bucket of the later one.
        const auto found = a.transitions.find ({ e.pcs, e.lastInterval, e.bucket });
        ASSERT_NE (found, a.transitions.end());
        ASSERT_EQ (found->second.size(), 1u);
        EXPECT_EQ (found->second[0].pc, e.pc);
        EXPECT_EQ (found->second[0].iv, e.iv);
        EXPECT_EQ (found->second[0].db, 0);
        EXPECT_EQ (found->second[0].cnt, 1);
    }
}

TEST (StyleAnalysis, RepeatedContinuationsMergeAndAverageVelocity)
{
    StyleAnalysis a;
    auto notes = melody ({ 60, 62, 64, 60, 62, 64, 60, 62, 65 }, 0.25, 0.25);
    // Indices 2 and 5 are the two 64s that follow 60, 62, so their velocities average to 0.6 in
    // one merged outcome. The 65 at the end becomes an outcome of its own.
    notes[2].velocity = 0.4f;
    notes[5].velocity = 0.8f;
    orvel::buildStyleTransitions (notes, 2, a);

    const auto& outcomes = a.transitions.at ({ { 0, 2 }, 2, 0 });
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_EQ (outcomes[0].pc, 4);
    EXPECT_EQ (outcomes[0].cnt, 2);
    EXPECT_FLOAT_EQ (outcomes[0].vel, 0.6f);
    EXPECT_EQ (outcomes[1].pc, 5);
    EXPECT_EQ (outcomes[1].cnt, 1);
}

TEST (StyleAnalysis, RunningProfile)
{
    StyleAnalysis portrait;
    // Holds the notes before the new one. The caller appends the new note only after the update,
    // otherwise it would become part of its own context.
    std::vector<PatternNote> recent { note (0.0, 0.5, 60, 1.0f) };

    orvel::updateStyleProfile (portrait, note (0.5, 0.5, 84, 0.0f), recent, 2);
    // One earlier note cannot fill a context of two.
    EXPECT_TRUE (portrait.transitions.empty());
    // Only the new note is counted: 60 is also pitch class 0, but it is already in the past and
    // adds nothing.
    EXPECT_EQ (portrait.pitchHistogram[0], 1.0f);
    EXPECT_EQ (portrait.durationHistogram[1], 1.0f);
    // The mean moves a twentieth of the way to the new velocity: 0.95 x 0.8 + 0.05 x 0.
    EXPECT_FLOAT_EQ (portrait.velocityMean, 0.76f);
    EXPECT_EQ (portrait.pitchMax, 84);
    EXPECT_EQ (portrait.pitchMin, 60);

    recent.push_back (note (0.5, 0.5, 84));
    orvel::updateStyleProfile (portrait, note (1.0, 2.0, 62, 0.5f), recent, 2);
    ASSERT_EQ (portrait.transitions.size(), 1u);
    const auto& [context, outcomes] = *portrait.transitions.begin();
    EXPECT_EQ (context.pitchClasses, std::vector<int> ({ 0, 0 }));
    EXPECT_EQ (context.lastInterval, 12);   // 24 clamped
    EXPECT_EQ (context.durationBucket, 1);
    ASSERT_EQ (outcomes.size(), 1u);
    // Only the interval in the context is clamped; the outcome keeps the full 62 - 84 = -22.
    EXPECT_EQ (outcomes[0].iv, -22);
    EXPECT_EQ (outcomes[0].db, 3);
}

TEST (StyleAnalysis, Rhythms)
{
    orvel::Rhythm empty;
    expectDefaults (orvel::analyseRhythm (empty));

    // Nine kicks 0.2 beats apart: density 9 / 1.85, one phrase of 1.85 beats snapped to 2, so the
    // motive length 4.86 is truncated to 4 (the same notes as a melody round to 5).
    orvel::Rhythm kicks;
    // Hits come out 0.25 beats long, so the last one, at 1.6, ends at 1.85. Velocities rise from
    // 0.5 to 0.5 + 8 x 0.05 = 0.9.
    for (int i = 0; i < 9; ++i)
        kicks.setHit (0, 0.2 * i, 0.5f + 0.05f * (float) i);
    const auto a = orvel::analyseRhythm (kicks);
    EXPECT_EQ (a.pitchMin, 36);
    EXPECT_EQ (a.pitchMax, 36);
    EXPECT_EQ (a.commonDurations, std::vector<double> ({ 0.25 }));
    EXPECT_EQ (a.durationWeights, std::vector<float> ({ 1.0f }));
    EXPECT_EQ (a.phraseLength, 2.0);
    EXPECT_EQ (a.motiveLength, 4);
    EXPECT_FLOAT_EQ (a.velocityMin, 0.5f);
    EXPECT_FLOAT_EQ (a.velocityMax, 0.9f);
    // Nine notes would be enough for transitions, but a rhythm gets no melodic figures: the
    // contour stays 0 and the stepwise ratio keeps its fallback.
    EXPECT_TRUE (a.transitions.empty());
    EXPECT_EQ (a.contourShape, 0);
    EXPECT_EQ (a.stepwiseRatio, 0.5f);
    EXPECT_EQ (analyseNotes (kicks.getActiveStateNotes()).motiveLength, 5);
}

} // namespace styleAnalysisTest
