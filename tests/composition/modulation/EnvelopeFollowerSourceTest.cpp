/*
 * Checks a follower that turns peak readings of audio into a control level. A LevelMeasurer
 * collects peaks; each advance takes the louder channel's reading, scales it by the sensitivity
 * into a target from 0 to 1 and moves the level towards it exponentially, with the attack time
 * when rising and the release time when falling. The level survives detaching, and the attachment
 * ends by itself when the measurer is destroyed. Peaks are fed by hand except in the last test,
 * which renders a sine through a real level meter.
 */
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/LevelMeterPlugin.h"

#include <gtest/gtest.h>

#include <thread>

namespace envelopeFollowerSourceTest
{

using orvel::EnvelopeFollowerSource;
using orvel::engine::LevelMeasurer;

namespace
{
/** One block whose peak is the given level in dB on both channels. */
void feedDb (LevelMeasurer& measurer, float dB)
{
    const float gain = juce::Decibels::decibelsToGain (dB, -200.0f);
    const float peaks[] = { gain, gain };
    measurer.processPeaks (peaks, 2);
}
} // namespace

TEST (EnvelopeFollowerSource, GlidesTowardsTheScaledReading)
{
    struct Case
    {
        const char* what;
        // startLevel is the level before the measured step; 0 skips the preparation.
        float readingDb, sensitivity, attack, release, startLevel;
        double step;
        float expected;
    };
    const float minus6 = juce::Decibels::decibelsToGain (-6.0f);
    // A step as long as the time constant covers 1 - exp(-1), about 0.632 of the way: from 0
    // towards 0.501187 that is about 0.3168. The 10 s steps are a thousand attack times long, so
    // the level has settled on its target.
    const Case cases[] = {
        { "-6 dB, attack 0.01 s, one 0.01 s step", -6.0f, 1.0f, 0.01f, 0.1f, 0.0f, 0.01,
          minus6 * (1.0f - std::exp (-1.0f)) },
        { "-60 dB is silence: release towards 0", -60.0f, 1.0f, 0.01f, 0.1f, 0.5f, 0.1, 0.5f * std::exp (-1.0f) },
        { "-80 dB is silence too", -80.0f, 1.0f, 0.01f, 0.1f, 0.5f, 0.1, 0.5f * std::exp (-1.0f) },
        { "sensitivity 4 at 0 dB aims at 1, not 4", 0.0f, 4.0f, 0.01f, 0.1f, 0.0f, 10.0, 1.0f },
        { "sensitivity beyond 4 acts as 4", -18.0f, 40.0f, 0.01f, 0.1f, 0.0f, 10.0,
          std::min (1.0f, 4.0f * juce::Decibels::decibelsToGain (-18.0f)) },
        { "sensitivity 0 gives 0", 0.0f, 0.0f, 0.01f, 0.1f, 0.0f, 10.0, 0.0f },
        { "a falling level uses the release", -6.0f, 1.0f, 0.01f, 0.5f, 1.0f, 0.5,
          1.0f + (minus6 - 1.0f) * (1.0f - std::exp (-1.0f)) },
        { "attack 0 acts as 1 ms", -6.0f, 1.0f, 0.0f, 0.1f, 0.0f, 0.001, minus6 * (1.0f - std::exp (-1.0f)) },
        { "release beyond 1 s acts as 1 s", -100.0f, 1.0f, 0.01f, 30.0f, 1.0f, 1.0, std::exp (-1.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LevelMeasurer measurer;
        EnvelopeFollowerSource follower;
        follower.attachLevelMeasurer (&measurer);
        follower.setSensitivity (c.sensitivity);
        follower.setAttack (c.attack);
        follower.setRelease (c.release);

        if (c.startLevel > 0.0f)
        {
            // Reach the start level: a full-scale reading at sensitivity 1 with a long step.
            follower.setSensitivity (c.startLevel);
            feedDb (measurer, 0.0f);
            follower.advance (100.0);
            ASSERT_NEAR (follower.getValue(), c.startLevel, 1e-6);
            follower.setSensitivity (c.sensitivity);
        }

        feedDb (measurer, c.readingDb);
        follower.advance (c.step);
        EXPECT_NEAR (follower.getValue(), c.expected, 1e-4);
    }
}

TEST (EnvelopeFollowerSource, TargetOfAReading)
{
    EXPECT_NEAR (EnvelopeFollowerSource::targetForReading (-6.0f, 1.0f), 0.501187f, 1e-5);
    // -60 dB is a hard floor, where even sensitivity 4 gives 0; without it the result would be
    // 0.001 * 4 = 0.004. A negative sensitivity acts as 0.
    EXPECT_EQ (EnvelopeFollowerSource::targetForReading (-60.0f, 4.0f), 0.0f);
    EXPECT_GT (EnvelopeFollowerSource::targetForReading (-59.9f, 4.0f), 0.0f);
    EXPECT_EQ (EnvelopeFollowerSource::targetForReading (0.0f, 4.0f), 1.0f);
    EXPECT_EQ (EnvelopeFollowerSource::targetForReading (-6.0f, -1.0f), 0.0f);
}

TEST (EnvelopeFollowerSource, TakesTheLouderChannelAndClearsEachReading)
{
    LevelMeasurer measurer;
    EnvelopeFollowerSource follower;
    follower.attachLevelMeasurer (&measurer);
    const float peaks[] = { 0.1f, 0.4f };
    measurer.processPeaks (peaks, 2);
    // 100 s is far beyond the default attack of 0.01 s, so the level lands on the louder 0.4, not
    // on the mean of 0.25.
    follower.advance (100.0);
    EXPECT_NEAR (follower.getValue(), 0.4f, 1e-5);

    // Nothing written since: the reading is silence and the level falls.
    follower.advance (0.1);
    EXPECT_NEAR (follower.getValue(), 0.4f * std::exp (-1.0f), 1e-5);
}

TEST (EnvelopeFollowerSource, DetachedItHoldsAndResetClears)
{
    EnvelopeFollowerSource follower;
    follower.advance (1.0);
    EXPECT_EQ (follower.getValue(), 0.0f);

    LevelMeasurer measurer;
    follower.attachLevelMeasurer (&measurer);
    EXPECT_TRUE (follower.isAttached());
    feedDb (measurer, -6.0f);
    follower.advance (1.0);
    const float held = follower.getValue();
    EXPECT_NEAR (held, 0.501187f, 1e-4);

    follower.detachLevelMeasurer();
    EXPECT_FALSE (follower.isAttached());
    feedDb (measurer, 0.0f);
    follower.advance (1.0);
    EXPECT_EQ (follower.getValue(), held) << "detached: the level stays";

    follower.attachLevelMeasurer (nullptr);
    EXPECT_FALSE (follower.isAttached());
    follower.reset();
    EXPECT_EQ (follower.getValue(), 0.0f);
}

TEST (EnvelopeFollowerSource, AttachingElsewhereLeavesTheFirstMeasurer)
{
    LevelMeasurer first, second;
    EnvelopeFollowerSource follower;
    follower.attachLevelMeasurer (&first);
    follower.attachLevelMeasurer (&second);
    // Fed before the second measurer has any reading, so a level above 0 could only come from the
    // first.
    feedDb (first, 0.0f);
    follower.advance (100.0);
    EXPECT_EQ (follower.getValue(), 0.0f) << "the first measurer is no longer read";
    feedDb (second, -6.0f);
    follower.advance (100.0);
    EXPECT_NEAR (follower.getValue(), 0.501187f, 1e-4);
}

TEST (EnvelopeFollowerSource, AMeasurerThatDiesFirstIsNeverReadAgain)
{
    EnvelopeFollowerSource follower;
    {
        LevelMeasurer measurer;
        follower.attachLevelMeasurer (&measurer);
        feedDb (measurer, -6.0f);
        follower.advance (100.0);
    }
    // The measurer is gone here without a detach call, so its end must have cleared the
    // attachment. The level it left is held, not released.
    const float held = follower.getValue();
    EXPECT_FALSE (follower.isAttached());
    follower.advance (1.0);
    EXPECT_EQ (follower.getValue(), held);
    follower.detachLevelMeasurer(); // must not touch the dead measurer
    EXPECT_FALSE (follower.isAttached());
}

TEST (EnvelopeFollowerSource, StructuralCallsWaitForTheMatrixLock)
{
    juce::SpinLock matrixLock;
    LevelMeasurer measurer;
    EnvelopeFollowerSource follower;
    follower.setMatrixLock (&matrixLock);
    std::atomic<bool> attached { false };
    {
        const juce::SpinLock::ScopedLockType held (matrixLock);
        std::thread message ([&] {
            follower.attachLevelMeasurer (&measurer);
            attached = true;
        });
        juce::Thread::sleep (30);
        EXPECT_FALSE (attached.load()) << "attaching waited for the lock";
        // The thread needs the lock to finish, so it is released before the join. The scoped lock
        // releases it once more on leaving the block, which is why it is entered again afterwards.
        matrixLock.exit();
        message.join();
        matrixLock.enter();
    }
    EXPECT_TRUE (attached.load());
    EXPECT_TRUE (follower.isAttached());
}

TEST (EnvelopeFollowerSource, SavedKeysRoundTripWithDefaults)
{
    EnvelopeFollowerSource follower;
    follower.setAttack (0.2f);
    follower.setRelease (0.7f);
    follower.setSensitivity (2.5f);
    follower.setInputNodeId ("0123456789abcdef0123456789abcdef");
    const auto tree = follower.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "EnvelopeFollower");

    EnvelopeFollowerSource restored;
    restored.fromValueTree (tree);
    EXPECT_FLOAT_EQ (restored.getAttack(), 0.2f);
    EXPECT_FLOAT_EQ (restored.getRelease(), 0.7f);
    EXPECT_FLOAT_EQ (restored.getSensitivity(), 2.5f);
    EXPECT_EQ (restored.getInputNodeId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (restored.id, follower.id);

    // Replaces the loaded 0.2, 0.7 and 2.5 with the defaults instead of keeping them.
    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_FLOAT_EQ (restored.getAttack(), 0.01f);
    EXPECT_FLOAT_EQ (restored.getRelease(), 0.1f);
    EXPECT_FLOAT_EQ (restored.getSensitivity(), 1.0f);
    EXPECT_TRUE (restored.getInputNodeId().isEmpty());

    const auto params = follower.getModulatableSourceParams();
    ASSERT_EQ (params.size(), 3u);
    EXPECT_EQ (params[2].paramId, "sensitivity");
    EXPECT_FLOAT_EQ (params[2].getCurrentValue(), 2.5f);
}

// A real level meter on a track that renders a -6 dBFS sine offline.
namespace
{
// Fills every channel with a 1 kHz sine whose peak is 0.501187, the -6 dB level the follower is
// expected to settle on. The phase runs on from block to block, so the tone has no jumps at block
// borders, and initialise starts it at 0.
class SinePlugin : public orvel::engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_follower_sine";

    explicit SinePlugin (const orvel::engine::PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Sine"; }
    juce::String getPluginType() override { return xmlTypeName; }
    // The test puts no clips on the track, so the tone must be produced although no audio comes
    // in.
    bool producesAudioWhenNoAudioInput() override { return true; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
    void initialise (const orvel::engine::PluginInitialisationInfo& info) override
    {
        sampleRate = info.sampleRate;
        phase = 0.0;
    }
    void deinitialise() override {}

    void applyToBuffer (const orvel::engine::PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        // Phase step per sample: at 44100 Hz it is 2 pi * 1000 / 44100, about 0.1425 radians.
        const double increment = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            const auto sample = (float) (amplitude * std::sin (phase));
            phase += increment;
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                rc.destBuffer->setSample (ch, rc.bufferStartSample + i, sample);
        }
    }

    double amplitude = juce::Decibels::decibelsToGain (-6.0);
    double sampleRate = 44100.0, phase = 0.0;
};
} // namespace

TEST (EnvelopeFollowerSource, SettlesOnTheLevelOfARenderedSine)
{
    using namespace orvel::engine;
    using namespace orvel::engine::test;

    SoundTestEngine t;
    t.engine.getPluginManager().createBuiltInType<SinePlugin>();
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    ASSERT_NE (track, nullptr);
    auto sine = insertAtStart<SinePlugin> (*edit, *track, SinePlugin::xmlTypeName);
    ASSERT_NE (sine, nullptr);
    auto* meter = track->getPluginList().getLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);

    EnvelopeFollowerSource follower;
    follower.attachLevelMeasurer (&meter->measurer);

    const auto options = renderOptions (0.5);
    OfflineRenderer renderer (*edit, options);
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    int pos = 0;
    float lastLevel = 0.0f;
    while (! renderer.isFinished())
    {
        const auto rendered = renderer.renderNextBlock (out, pos);
        pos += rendered;
        // Comes after the render call, which is what feeds the meter, and advances by the time the
        // rendered samples last, so the smoothing keeps step with the audio whatever the block
        // size.
        follower.advance ((double) rendered / options.sampleRate);
        lastLevel = follower.getValue();
    }

    // Looks only at the second half of the render, past its start.
    EXPECT_NEAR (out.getMagnitude (0, pos / 2, pos / 2), 0.501f, 0.005f) << "the track plays the sine";
    // The margin of 1 % is there because the samples of a block need not hit the crest of the sine
    // exactly.
    EXPECT_NEAR (lastLevel, 0.501187f, 0.01f * 0.501187f);
}

} // namespace envelopeFollowerSourceTest
