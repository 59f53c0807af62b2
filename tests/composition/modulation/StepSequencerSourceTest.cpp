/*
 * Checks a step sequencer whose position comes from the beat, not from elapsed time. Beat times
 * steps per beat, wrapped to the length of the list, gives a current step and a phase within it;
 * the output is read from those two, with or without a glide to the next step. The remaining tests
 * cover what can disturb that position: resizing, clamping, loading from text, offsets, transport
 * syncs and beats too large for an integer. Most of them fill the list with a ramp, so that a
 * value tells which step it came from.
 */
#include "composition/modulation/StepSequencerSource.h"

#include <gtest/gtest.h>

#include <limits>

namespace stepSequencerSourceTest
{

using orvel::StepSequencerSource;

namespace
{
/** Steps 0.1, 0.2, 0.3, ... (index + 1) / 10. */
void fillRamp (StepSequencerSource& steps)
{
    // setStepValue clamps to 1, so the ramp tells steps apart only up to the tenth; longer lists
    // would end in equal values.
    for (int i = 0; i < steps.getNumSteps(); ++i)
        steps.setStepValue (i, 0.1f * (float) (i + 1));
}

// Zero seconds are enough, because the beat alone sets the position.
void at (StepSequencerSource& steps, double beat)
{
    steps.beat = beat;
    steps.advance (0.0);
}
} // namespace

TEST (StepSequencerSource, PositionFollowsTheBeat)
{
    struct Case
    {
        const char* what;
        int numSteps, syncMode, division;
        float rate;
        double beat;
        int step;
        double phase;
    };
    // Mode 0 counts steps by the rate: 5.25 mod 4 = 1.25 is step 1 at phase 0.25. Mode 1 counts by
    // the note division: 1.75 beats / 0.5 = 3.5, and 2.5 / 0.25 = 10. The rate is held in
    // 0.25..16, so 6 x 0.25 = 1.5 and 1.5 x 16 = 24; the last needs 32 steps to show unwrapped.
    const Case cases[] = {
        { "4 steps at beat 5.25", 4, 0, 9, 1.0f, 5.25, 1, 0.25 },
        { "locked to 1/8 at beat 1.75", 4, 1, 6, 1.0f, 1.75, 3, 0.5 },
        { "locked to 1/16 by default", 16, 1, 9, 1.0f, 2.5, 10, 0.0 },
        { "a division outside the table counts one beat", 4, 1, 40, 1.0f, 6.5, 2, 0.5 },
        { "rate 0 runs at 0.25 steps per beat", 4, 0, 9, 0.0f, 6.0, 1, 0.5 },
        { "rate 100 runs at 16", 32, 0, 9, 100.0f, 1.5, 24, 0.0 },
        { "a beat before the start counts as 0", 4, 0, 9, 1.0f, -3.5, 0, 0.0 },
    };
    for (const auto& c : cases)
    {
        StepSequencerSource steps (c.numSteps);
        steps.setSyncMode (c.syncMode);
        steps.setNoteDivision (c.division);
        steps.setRate (c.rate);
        at (steps, c.beat);
        EXPECT_EQ (steps.getCurrentStep(), c.step) << c.what;
        EXPECT_NEAR (steps.getStepPhase(), c.phase, 1e-9) << c.what;
    }
}

TEST (StepSequencerSource, GlidesToTheNextStepAndFromTheLastToTheFirst)
{
    StepSequencerSource steps (4);
    fillRamp (steps);
    at (steps, 5.25);
    EXPECT_FLOAT_EQ (steps.getValue(), 0.2f) << "without glide: step 1";
    // No advance follows: the output is worked out from the stored step and phase when it is read,
    // so the switch shows at once.
    steps.setSmooth (true);
    // The phase is the weight of the next step: 0.75 x 0.2 + 0.25 x 0.3 = 0.225.
    EXPECT_NEAR (steps.getValue(), 0.75f * 0.2f + 0.25f * 0.3f, 1e-6);

    steps.setSyncMode (1);
    steps.setNoteDivision (6);
    // 1.75 / 0.5 = 3.5 puts the position in the last step, whose next step must wrap to index 0
    // and not read past the list.
    at (steps, 1.75);
    EXPECT_NEAR (steps.getValue(), 0.5f * 0.4f + 0.5f * 0.1f, 1e-6) << "halfway from step 3 to step 0";

    StepSequencerSource single (1);
    single.setStepValue (0, -0.5f);
    single.setSmooth (true);
    // With a single step the next step is the step itself, so the phase of 0.7 has no effect.
    at (single, 3.7);
    EXPECT_FLOAT_EQ (single.getValue(), -0.5f) << "one step does not glide";
}

TEST (StepSequencerSource, ReadingAtAnotherRate)
{
    struct Case
    {
        float multiplier;
        bool smooth;
        float expected;
    };
    // 4 steps at step 1, phase 0.25 (position 1.25).
    const Case cases[] = {
        { 2.0f, false, 0.3f },                       // 2.5: step 2
        { 2.0f, true, 0.5f * 0.3f + 0.5f * 0.4f },
        { 3.0f, false, 0.4f },                       // 3.75: step 3
        { 3.0f, true, 0.25f * 0.4f + 0.75f * 0.1f }, // glides into step 0
        { -1.0f, false, 0.3f },                      // -1.25 + 4 = 2.75: step 2
        { 0.5f, true, 0.375f * 0.1f + 0.625f * 0.2f },
        { 8.0f, false, 0.3f },                       // 10 mod 4 = 2
    };
    for (const auto& c : cases)
    {
        StepSequencerSource steps (4);
    fillRamp (steps);
        steps.setSmooth (c.smooth);
        at (steps, 5.25);
        EXPECT_NEAR (steps.getValueAtRate (c.multiplier), c.expected, 1e-6) << c.multiplier << (c.smooth ? " smooth" : "");
        // Multiplier 1 has to agree exactly with the normal reading, with and without glide.
        EXPECT_EQ (steps.getValueAtRate (1.0f), steps.getValue());
    }
    StepSequencerSource steps (4);
    fillRamp (steps);
    at (steps, 5.25);
    // For multipliers that are not finite no particular value is fixed, only that the result can
    // be passed on as a number.
    EXPECT_TRUE (std::isfinite (steps.getValueAtRate (std::numeric_limits<float>::infinity())));
    EXPECT_TRUE (std::isfinite (steps.getValueAtRate (std::numeric_limits<float>::quiet_NaN())));
}

TEST (StepSequencerSource, NumberOfStepsIsClampedAndResizingKeepsOrClears)
{
    struct Case
    {
        int requested, expected;
    };
    // The limits are 1 and 256. The extremes of int are included, and the constructor must clamp
    // in the same way as the setter.
    for (const auto& c : { Case { 300, 256 }, Case { 0, 1 }, Case { -7, 1 }, Case { 256, 256 }, Case { 17, 17 },
                           Case { std::numeric_limits<int>::max(), 256 }, Case { std::numeric_limits<int>::min(), 1 } })
    {
        StepSequencerSource steps (4);
        steps.setNumSteps (c.requested);
        EXPECT_EQ (steps.getNumSteps(), c.expected) << c.requested;
        EXPECT_EQ (StepSequencerSource (c.requested).getNumSteps(), c.expected) << "constructed with " << c.requested;
    }

    StepSequencerSource steps (8);
    fillRamp (steps);
    at (steps, 6.5);
    ASSERT_EQ (steps.getCurrentStep(), 6);
    // A current step beyond the new end would index outside the list, so it falls back to 0.
    steps.setNumSteps (4);
    EXPECT_EQ (steps.getCurrentStep(), 0) << "step 6 is gone: restart at 0";
    EXPECT_FLOAT_EQ (steps.getStepValue (3), 0.4f) << "kept steps keep their values";
    // Step 5 held 0.6 before the list shrank. Growing again must not bring that value back.
    steps.setNumSteps (8);
    EXPECT_EQ (steps.getStepValue (5), 0.0f) << "steps that come back are new: 0";

    at (steps, 2.0);
    // Step 2 is below the new count of 3, so playback need not restart.
    steps.setNumSteps (3);
    EXPECT_EQ (steps.getCurrentStep(), 2) << "a step still inside the list plays on";
}

TEST (StepSequencerSource, StepValuesAreClampedAndIndexesChecked)
{
    StepSequencerSource steps (8);
    steps.setStepValue (0, 2.5f);
    steps.setStepValue (1, -9.0f);
    // Index 8 is the first one past the end and -1 the last one before the start; writes there are
    // ignored and reads give 0.
    steps.setStepValue (8, 0.5f);
    steps.setStepValue (-1, 0.5f);
    // A NaN would pass through an ordinary clamp in many forms, so it needs its own check; the
    // step stays at 0.
    steps.setStepValue (2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (steps.getStepValue (0), 1.0f);
    EXPECT_EQ (steps.getStepValue (1), -1.0f);
    EXPECT_EQ (steps.getStepValue (2), 0.0f);
    EXPECT_EQ (steps.getStepValue (8), 0.0f);
    EXPECT_EQ (steps.getStepValue (-1), 0.0f);
    EXPECT_EQ (steps.getStepsText(), "1,-1,0,0,0,0,0,0") << "index 8 wrote nothing";
}

TEST (StepSequencerSource, StepsAreSavedAsOneText)
{
    StepSequencerSource steps (3);
    steps.setStepValue (1, 0.5f);
    steps.setStepValue (2, -1.0f);
    EXPECT_EQ (steps.toValueTree()["steps"].toString(), "0,0.5,-1");
    EXPECT_EQ ((int) steps.toValueTree()["numSteps"], 3);

    struct Case
    {
        const char* what;
        juce::var numSteps;
        juce::String text;
        int expectedCount;
        std::vector<float> expected; // the first steps
    };
    juce::String manyTokens;
    // The text ends in a comma and holds far more tokens than the largest list; only the first
    // numSteps of them may be used.
    for (int i = 0; i < 10000; ++i)
        manyTokens << (i % 2 == 0 ? "0.25," : "-0.75,");
    // Reading differs from setStepValue in one way: 3 and -7 are kept as they are, not clamped to
    // -1..1. 1e40 is a valid number but too large for a float, so it becomes 0 like text that is
    // no number. A count that cannot be read gives 8, while a readable one is clamped to 1..256.
    const Case cases[] = {
        { "extra tokens ignored", 2, "0.1,0.2,0.3", 2, { 0.1f, 0.2f } },
        { "fewer tokens: the rest stays 0", 4, "0.5", 4, { 0.5f, 0.0f, 0.0f, 0.0f } },
        { "not clamped on read", 2, "3,-7", 2, { 3.0f, -7.0f } },
        { "nan, inf and garbage read as 0", 4, "nan,inf,abc,1e40", 4, { 0.0f, 0.0f, 0.0f, 0.0f } },
        { "empty tokens read as 0", 3, ",,0.5", 3, { 0.0f, 0.0f, 0.5f } },
        { "ten thousand tokens", 3, manyTokens, 3, { 0.25f, -0.75f, 0.25f } },
        { "numSteps 2^31 holds at 256", juce::var ((juce::int64) 1 << 31), "1,1", 256, { 1.0f, 1.0f, 0.0f } },
        { "numSteps text 2^31", "2147483648", "", 256, { 0.0f } },
        { "numSteps 0 gives 1", 0, "0.3,0.4", 1, { 0.3f } },
        { "numSteps nan gives 8", "nan", "", 8, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("ModSource");
        tree.setProperty ("numSteps", c.numSteps, nullptr);
        tree.setProperty ("steps", c.text, nullptr);
        // Starting from one step means that a larger count must come from the loading.
        StepSequencerSource restored (1);
        // Going through XML turns both properties into text, the form they have in a saved
        // document.
        restored.fromValueTree (juce::ValueTree::fromXml (tree.toXmlString()));
        EXPECT_EQ (restored.getNumSteps(), c.expectedCount) << c.what;
        // Only the steps listed in the row are compared, which is why the rows with 256 steps stay
        // short.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ (restored.getStepValue ((int) i), c.expected[i]) << c.what << " step " << i;
    }
}

TEST (StepSequencerSource, RateOffsetsAndTransportSync)
{
    StepSequencerSource steps (8);
    fillRamp (steps);
    // Stored rate and offset add up: (1 + 1) x 1.25 = 2.5, which is step 2 at phase 0.5.
    steps.addSourceParamModulation ("rate", 1.0f);
    at (steps, 1.25);
    EXPECT_EQ (steps.getCurrentStep(), 2) << "2 steps per beat";
    EXPECT_NEAR (steps.getStepPhase(), 0.5, 1e-9);
    steps.clearSourceParamModulation();
    // An offset under this name must not affect the position: the rate is back to 1 and beat 1.25
    // gives step 1.
    steps.addSourceParamModulation ("smoothness", 5.0f);
    at (steps, 1.25);
    EXPECT_EQ (steps.getCurrentStep(), 1);
    EXPECT_FLOAT_EQ (steps.getRate(), 1.0f);

    // The sync sets tempo, step and phase directly, without an advance: 6.75 is step 6 at phase
    // 0.75.
    steps.syncToTransport (6.75, 140.0);
    EXPECT_EQ (steps.tempo, 140.0);
    EXPECT_EQ (steps.getCurrentStep(), 6);
    EXPECT_NEAR (steps.getStepPhase(), 0.75, 1e-9);
    steps.syncToTransport (-2.0, 140.0);
    EXPECT_EQ (steps.getCurrentStep(), 0);
    EXPECT_EQ (steps.getStepPhase(), 0.0);

    // Moves away from the start first, so that the reset has a step and a phase to clear.
    steps.syncToTransport (3.5, 140.0);
    steps.reset();
    EXPECT_EQ (steps.getCurrentStep(), 0);
    EXPECT_EQ (steps.getStepPhase(), 0.0);
}

TEST (StepSequencerSource, HugeAndBrokenBeatsStayInsideTheList)
{
    // Large doubles are multiples of high powers of two, so with 4 or 8 steps they would all wrap
    // to step 0. Seven steps give a real remainder to keep in range.
    StepSequencerSource steps (7);
    fillRamp (steps);
    steps.setRate (16.0f);
    // At 16 steps per beat these pass the limits of 32-bit and 64-bit integers, and the last one
    // overflows double itself.
    for (double beat : { 1.0e300, 9.3e18, 4.0e9, std::numeric_limits<double>::max() })
    {
        at (steps, beat);
        EXPECT_GE (steps.getCurrentStep(), 0) << beat;
        EXPECT_LT (steps.getCurrentStep(), 7) << beat;
        EXPECT_TRUE (std::isfinite (steps.getValue()));
    }
    // 2 x 16 = 32, and 32 mod 7 = 4: a known step that the infinite beat must leave in place.
    at (steps, 2.0);
    ASSERT_EQ (steps.getCurrentStep(), 4);
    at (steps, std::numeric_limits<double>::infinity());
    EXPECT_EQ (steps.getCurrentStep(), 4) << "an infinite position is skipped";
    at (steps, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (steps.getCurrentStep(), 0) << "a beat that is not a number counts as 0, like one before the start";
    EXPECT_EQ (steps.getStepPhase(), 0.0);
}

} // namespace stepSequencerSourceTest
