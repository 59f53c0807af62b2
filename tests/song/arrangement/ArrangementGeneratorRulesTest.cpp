// Section variation through a Generator: the rule changes per section type, the states it fills,
// and the learned rules it keeps afterwards.

#include "song/arrangement/ArrangementGenerator.h"

#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"

#include <gtest/gtest.h>

namespace orvel::test::arrangementGeneratorRulesTest
{
namespace
{

using AG = ArrangementGenerator;

/** An A-minor line of 32 half-beat notes over 16 beats. */
void fillMinorLine (Pattern& pattern)
{
    // The figure of eight notes is A, C, E, A, G, E, D, C and lasts four beats, so it is played
    // four times. Note 10, for example, starts at beat 5 with step 10 % 8 = 2, which is pitch 64.
    static const int steps[] = { 57, 60, 64, 69, 67, 64, 62, 60 };
    pattern.states[0].length = 16.0;
    for (int i = 0; i < 32; ++i)
    {
        PatternNote note;
        note.start = 0.5 * i;
        note.duration = 0.5;
        note.pitch = steps[i % 8];
        note.velocity = 0.7f;
        pattern.addNote (note);
    }
}

TEST (ArrangementGeneratorRules, EachSectionTypeAdjustsTheActiveRules)
{
    // The octave and template columns are offsets from the starting rules, while the other columns
    // are the values expected afterwards. For a Bridge, the template index goes from 2 to 2 + 1 =
    // 3 and the shape becomes 6.
    struct Case
    {
        int type;
        int baseOctaveChange, shape;
        float chordToneBias, noteProbability, developmentProbability;
        int templateIndexChange;
    };
    // Starting rules: base octave 4, shape 0, bias 0, note probability 0.9, development 0.9, template 2.
    const Case cases[] = {
        { AG::verse, 0, 5, 0.4f, 0.9f, 0.9f, 0 },      { AG::a, 0, 5, 0.4f, 0.9f, 0.9f, 0 },
        { AG::chorus, 1, 3, 0.8f, 1.0f, 0.9f, 0 },     { AG::drop, 1, 3, 0.8f, 1.0f, 0.9f, 0 },
        { AG::bridge, 0, 6, 0.3f, 0.9f, 1.0f, 1 },     { AG::c, 0, 6, 0.3f, 0.9f, 1.0f, 1 },
        { AG::breakdown, -1, 2, 0.0f, 0.55f, 0.9f, 0 }, { AG::breakSection, -1, 2, 0.0f, 0.55f, 0.9f, 0 },
        { AG::outro, 0, 2, 0.0f, 0.7f, 0.9f, 0 },      { AG::intro, 0, 0, 0.0f, 0.9f, 0.9f, 0 },
        { AG::b, 0, 0, 0.0f, 0.9f, 0.9f, 0 },
    };
    for (const auto& c : cases)
    {
        Generator generator;
        // Every rule that is checked gets a known value first, so the expected numbers do not
        // depend on the Generator's defaults or on an earlier case.
        generator.editActiveState ([] (GeneratorState& s)
        {
            s.scale.baseOctave = 4;
            s.contour.shape = 0;
            s.harmony.chordToneBias = 0.0f;
            s.harmony.templateIndex = 2;
            s.rhythm.noteProbability = 0.9f;
            s.motive.developmentProbability = 0.9f;
        });
        AG::applySectionRuleTweaks (generator, c.type);
        const auto& s = generator.getState (generator.getActiveState());
        SCOPED_TRACE (AG::sectionTypeName (c.type));
        EXPECT_EQ (s.scale.baseOctave, 4 + c.baseOctaveChange);
        EXPECT_EQ (s.contour.shape, c.shape);
        EXPECT_FLOAT_EQ (s.harmony.chordToneBias, c.chordToneBias);
        EXPECT_EQ (s.harmony.templateIndex, 2 + c.templateIndexChange);
        EXPECT_FLOAT_EQ (s.rhythm.noteProbability, c.noteProbability);
        EXPECT_FLOAT_EQ (s.motive.developmentProbability, c.developmentProbability);
    }

    Generator low;
    // In the table a Breakdown takes 0.9 down to 0.55, a drop of 0.35. The same drop from 0.3
    // would give -0.05, so this start value reaches the lower limit.
    low.editActiveState ([] (GeneratorState& s) { s.rhythm.noteProbability = 0.3f; });
    AG::applySectionRuleTweaks (low, AG::breakdown);
    EXPECT_FLOAT_EQ (low.getState (0).rhythm.noteProbability, 0.15f) << "never below 0.15";
}

TEST (ArrangementGeneratorRules, AGeneratorFillsTheMissingStatesAndKeepsWhatItLearned)
{
    Pattern pattern;
    fillMinorLine (pattern);
    Generator generator;
    // The pattern starts with one state and three roles are asked for, so two states have to be
    // added. Breakdown comes last because its tweaks would be the ones left behind if the rules
    // were not restored.
    const std::vector<int> roles { AG::verse, AG::chorus, AG::breakdown };

    ArrangementRandom random (2);
    AG::varyPatternStates (pattern, AG::melody, roles, &generator, 0, "Major", random);
    EXPECT_EQ (pattern.getNumStates(), 3);
    EXPECT_EQ (pattern.states[1].length, 16.0);
    // The next output of random equals the first output of a new engine with the same seed, so the
    // variation took nothing from it. An extra draw in varyPatternStates would shift the sequence
    // and fail here.
    EXPECT_EQ (random.raw(), ArrangementRandom (2).raw()) << "the Generator uses its own random source";

    // The tweaks were undone: the rules are the learned ones, not the Breakdown's.
    Generator learnedOnly;
    // A second Generator that only learns gives the rules to compare with. A leftover Breakdown
    // tweak would show as an octave one lower, shape 2 or a lower note probability.
    learnedOnly.learnFromPattern (pattern);
    const auto& after = generator.getState (generator.getActiveState());
    const auto& learned = learnedOnly.getState (learnedOnly.getActiveState());
    EXPECT_EQ (after.scale.scaleName, learned.scale.scaleName);
    EXPECT_EQ (after.scale.baseOctave, learned.scale.baseOctave);
    EXPECT_EQ (after.contour.shape, learned.contour.shape);
    EXPECT_FLOAT_EQ (after.rhythm.noteProbability, learned.rhythm.noteProbability);
}

TEST (ArrangementGeneratorRules, APatternWithEnoughStatesGetsNoneButStillTeachesTheGenerator)
{
    Pattern pattern;
    fillMinorLine (pattern);
    // With the added state the pattern has two, one for each of the two roles below, so there is
    // nothing to fill.
    pattern.addState();
    Generator generator;
    // This is a copy, so it keeps the scale name from before the Generator learns anything.
    const auto before = generator.getState (0).scale.scaleName;
    Generator reference;
    reference.learnFromPattern (pattern);
    // If the default scale were already the learned one, the last check would pass even when no
    // learning took place.
    ASSERT_NE (reference.getState (0).scale.scaleName, before) << "the line must teach something";

    ArrangementRandom random (2);
    AG::varyPatternStates (pattern, AG::melody, { AG::a, AG::b }, &generator, 0, "Major", random);
    EXPECT_EQ (pattern.getNumStates(), 2);
    EXPECT_EQ (generator.getState (0).scale.scaleName, reference.getState (0).scale.scaleName);
}

} // namespace
} // namespace orvel::test::arrangementGeneratorRulesTest
