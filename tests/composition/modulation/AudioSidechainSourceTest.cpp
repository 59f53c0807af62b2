/*
 * Drives an AudioSidechainSource with made-up peak readings and checks its gate and its envelope.
 * Each step writes one block's peaks to a LevelMeasurer and then advances the source, which
 * compares the reading with its threshold: opening the gate starts the attack, closing it starts
 * the release. Stage, level and gate flag carry over from step to step, so within a test the order
 * of the steps matters. Threshold and attack are limited when they are used, and the last test
 * covers the saved form.
 */
#include "composition/modulation/AudioSidechainSource.h"

#include <gtest/gtest.h>

namespace audioSidechainSourceTest
{

using orvel::AudioSidechainSource;
using orvel::engine::LevelMeasurer;

namespace
{
struct Rig
{
    Rig()
    {
        side.attachLevelMeasurer (&measurer);
        // Times that binary fractions add up to exactly, so stage ends fall on the steps.
        side.setAttack (0.125f);
        side.setDecay (0.25f);
        side.setSustain (0.5f);
        side.setRelease (0.5f);
    }

    /** One block of the given peak in dB, then one advance. */
    void step (float dB, double seconds)
    {
        // Only levels at or below -200 dB become a gain of 0; -20 dB becomes 0.1. The peaks have
        // to be written before advance, which reads them.
        const float gain = juce::Decibels::decibelsToGain (dB, -200.0f);
        const float peaks[] = { gain, gain };
        measurer.processPeaks (peaks, 2);
        side.advance (seconds);
    }

    // Declared before the source that points to it, so it is destroyed after that source.
    LevelMeasurer measurer;
    AudioSidechainSource side;
};
} // namespace

TEST (AudioSidechainSource, OpensOnlyStrictlyAboveTheThreshold)
{
    struct Case
    {
        const char* what;
        float threshold, readingDb;
        bool opens;
    };
    const Case cases[] = {
        { "at the threshold stays shut", -20.0f, -20.0f, false },
        { "1 dB above opens", -20.0f, -19.0f, true },
        { "below stays shut", -20.0f, -30.0f, false },
        { "-80 acts as -60: -61 stays shut", -80.0f, -61.0f, false },
        { "-80 acts as -60: -59 opens", -80.0f, -59.0f, true },
        { "+5 acts as 0: +3 opens", 5.0f, 3.0f, true },
        { "+5 acts as 0: -1 stays shut", 5.0f, -1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.side.setThreshold (c.threshold);
        rig.step (c.readingDb, 0.0625);
        EXPECT_EQ (rig.side.isGateOpen(), c.opens);
        EXPECT_EQ (rig.side.getStage(), c.opens ? AudioSidechainSource::attackStage : AudioSidechainSource::idle);
        // 0.0625 s of the 0.125 s attack gives 0.5; a gate that stays shut leaves the level at 0.
        EXPECT_NEAR (rig.side.getValue(), c.opens ? 0.5f : 0.0f, 1e-6) << "halfway into the attack";
    }
}

TEST (AudioSidechainSource, EnvelopeModeRunsAttackDecaySustainAndReleasesFromSustain)
{
    Rig rig;
    struct Step
    {
        float dB;
        double seconds;
        int stage;
        float level;
    };
    // Times add up inside a stage: two steps of 0.125 s fill the 0.25 s decay. A reading of
    // exactly -20 dB, the threshold, is already enough to close the gate, and the release then
    // needs 0.125 + 0.375 = 0.5 s to reach idle.
    const Step steps[] = {
        { -10.0f, 0.0625, AudioSidechainSource::attackStage, 0.5f },
        { -10.0f, 0.078125, AudioSidechainSource::decayStage, 1.0f }, // attack done, overshoot dropped
        { -10.0f, 0.125, AudioSidechainSource::decayStage, 0.75f },   // halfway from 1 to 0.5
        { -10.0f, 0.125, AudioSidechainSource::sustainStage, 0.5f },
        { -10.0f, 2.0, AudioSidechainSource::sustainStage, 0.5f },
        { -20.0f, 0.125, AudioSidechainSource::releaseStage, 0.375f }, // a quarter of 0.5 s from 0.5
        { -40.0f, 0.375, AudioSidechainSource::idle, 0.0f },
        { -40.0f, 0.125, AudioSidechainSource::idle, 0.0f },
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ((int) i);
        rig.step (steps[i].dB, steps[i].seconds);
        EXPECT_EQ (rig.side.getStage(), steps[i].stage);
        EXPECT_NEAR (rig.side.getValue(), steps[i].level, 1e-5);
    }
}

TEST (AudioSidechainSource, ReleaseFallsFromSustainEvenWhenTheGateClosesDuringTheAttack)
{
    Rig rig;
    rig.step (-10.0f, 0.025);
    EXPECT_NEAR (rig.side.getValue(), 0.2f, 1e-5);
    // The gate closes at level 0.2, yet the release begins at the sustain level 0.5. After 0.125
    // of 0.5 s it stands at 0.375, so the level jumps up before it falls.
    rig.step (-30.0f, 0.125);
    EXPECT_EQ (rig.side.getStage(), AudioSidechainSource::releaseStage);
    EXPECT_NEAR (rig.side.getValue(), 0.5f * 0.75f, 1e-5) << "from the sustain level, not from 0.2";

    // Reopening while releasing starts a new attack from 0.
    rig.step (-10.0f, 0.0125);
    EXPECT_EQ (rig.side.getStage(), AudioSidechainSource::attackStage);
    EXPECT_NEAR (rig.side.getValue(), 0.1f, 1e-5);
}

TEST (AudioSidechainSource, GateModeHoldsOneAndReleasesFromOne)
{
    Rig rig;
    rig.side.setMode (AudioSidechainSource::gateMode);
    // Twice the attack time in one step: the source goes straight to the sustain stage and holds
    // 1, whatever the sustain setting of 0.5 says.
    rig.step (-10.0f, 0.25);
    EXPECT_EQ (rig.side.getStage(), AudioSidechainSource::sustainStage) << "no decay in gate mode";
    EXPECT_EQ (rig.side.getValue(), 1.0f);
    rig.step (-10.0f, 1.0);
    EXPECT_EQ (rig.side.getValue(), 1.0f);
    // The release runs from 1, so a quarter of its 0.5 s leaves 0.75, and the remaining 0.375 s
    // ends it.
    rig.step (-50.0f, 0.125);
    EXPECT_NEAR (rig.side.getValue(), 0.75f, 1e-5);
    rig.step (-50.0f, 0.375);
    EXPECT_EQ (rig.side.getStage(), AudioSidechainSource::idle);
    EXPECT_EQ (rig.side.getValue(), 0.0f);
}

TEST (AudioSidechainSource, ModulatedSettingsAreClampedAtUse)
{
    Rig rig;
    rig.side.addSourceParamModulation ("threshold", -100.0f); // -120 acts as -60
    rig.step (-59.0f, 0.0625);
    EXPECT_TRUE (rig.side.isGateOpen());
    EXPECT_FLOAT_EQ (rig.side.getEffectiveThreshold(), -60.0f);

    rig.side.clearSourceParamModulation();
    EXPECT_FLOAT_EQ (rig.side.getEffectiveThreshold(), -20.0f);
    rig.side.addSourceParamModulation ("attack", 5.0f); // 5.1 s acts as 1 s
    rig.side.reset();
    // reset leaves the gate flag as the -59 dB step set it, and an attack begins only when a shut
    // gate opens. Without this quiet step the loud one would find the gate already open.
    rig.step (-70.0f, 0.01); // close the gate
    rig.step (-10.0f, 0.5);
    // Half of the limited 1 s attack; the unlimited 5.125 s would give only about 0.1.
    EXPECT_NEAR (rig.side.getValue(), 0.5f, 1e-5);
}

TEST (AudioSidechainSource, DetachedOrResetItKeepsItsGateFlag)
{
    AudioSidechainSource side;
    side.advance (1.0);
    EXPECT_EQ (side.getStage(), AudioSidechainSource::idle);

    Rig rig;
    rig.step (-10.0f, 0.0625);
    rig.side.detachLevelMeasurer();
    // The level here is 0.5, halfway through the attack; another 0.0625 s would finish it at 1 if
    // the source still advanced.
    const float held = rig.side.getValue();
    rig.side.advance (0.0625);
    EXPECT_EQ (rig.side.getValue(), held) << "detached: nothing changes";

    rig.side.reset();
    EXPECT_EQ (rig.side.getValue(), 0.0f);
    EXPECT_EQ (rig.side.getStage(), AudioSidechainSource::idle);
    EXPECT_EQ (rig.side.getStageTime(), 0.0);
    EXPECT_TRUE (rig.side.isGateOpen()) << "reset leaves the gate flag";
}

TEST (AudioSidechainSource, SavedKeysRoundTripWithDefaults)
{
    AudioSidechainSource side;
    side.setThreshold (-33.0f);
    side.setMode (AudioSidechainSource::gateMode);
    side.setAttack (0.2f);
    side.setDecay (0.3f);
    side.setSustain (0.4f);
    side.setRelease (0.5f);
    side.setInputNodeId ("abc");
    const auto tree = side.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "AudioSidechain");

    AudioSidechainSource restored;
    restored.fromValueTree (tree);
    EXPECT_FLOAT_EQ (restored.getThreshold(), -33.0f);
    EXPECT_EQ (restored.getMode(), AudioSidechainSource::gateMode);
    EXPECT_FLOAT_EQ (restored.getAttack(), 0.2f);
    EXPECT_FLOAT_EQ (restored.getDecay(), 0.3f);
    EXPECT_FLOAT_EQ (restored.getSustain(), 0.4f);
    EXPECT_FLOAT_EQ (restored.getRelease(), 0.5f);
    EXPECT_EQ (restored.getInputNodeId(), "abc");

    // The restored source still holds -33 dB and gate mode here; a tree without properties must
    // replace them with the defaults, not leave them in place.
    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_FLOAT_EQ (restored.getThreshold(), -20.0f);
    EXPECT_EQ (restored.getMode(), AudioSidechainSource::envelopeMode);
    EXPECT_FLOAT_EQ (restored.getSustain(), 0.7f);
    EXPECT_FLOAT_EQ (restored.getRelease(), 0.3f);

    const auto params = side.getModulatableSourceParams();
    ASSERT_EQ (params.size(), 5u);
    EXPECT_EQ (params[0].paramId, "threshold");
    EXPECT_FLOAT_EQ (params[0].minimum, -60.0f);
}

} // namespace audioSidechainSourceTest
