// Song automation heard in offline renders of a project: a Mixer channel's volume falling to
// -60 dB at beat 4 drops the mix by 60 dB from that block on, and a mastering ceiling row holds
// the master's true peak to the automated ceiling until automation is uninstalled, when the
// chain's own setting applies again.

#include "mastering/ChainTestSupport.h"
#include "song/automation/SongPlaybackTestSupport.h"

#include "mastering/MasteringChainPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::songAutomationRenderTest
{

using namespace orvel::song;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

AutomationEnvelope flat (double start, double length, float value)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    e.points = { { 0.0, value, AutomationPoint::step }, { length, value, AutomationPoint::step } };
    e.sanitise();
    return e;
}

/** The playback tests' project (a tone cabled into a Mixer channel, with a song parameter bridge),
    rendered offline. */
struct SongAutomationRender : songPlayback::SongPlaybackTest
{
    /** A plan of one entry for the binding: base value, and one song envelope at a plain value. */
    static std::shared_ptr<ParameterRuntimePlan> planFor (const std::shared_ptr<ParameterBinding>& binding, float base,
                                                          double fromBeat, float plain)
    {
        auto plan = std::make_shared<ParameterRuntimePlan>();
        ParameterRuntimePlan::Entry e;
        e.binding = binding;
        e.baseValue = base;
        e.songEnvelopes = { flat (fromBeat, 1000.0, binding->descriptor.toNormalised (plain)) };
        plan->entries.push_back (std::move (e));
        return plan;
    }

    juce::AudioBuffer<float> render (double seconds) { return renderPlaying (*project, nowMs, seconds, rate, blockSize); }
};

double rms (const juce::AudioBuffer<float>& b, int from, int length)
{
    return b.getRMSLevel (0, from, length);
}

double truePeakFrom (const juce::AudioBuffer<float>& out, int from)
{
    double peak = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        const std::vector<float> x (out.getReadPointer (ch) + from, out.getReadPointer (ch) + out.getNumSamples());
        peak = std::max (peak, mastering::test::truePeak4x (x, rate));
    }
    return peak;
}
} // namespace

TEST_F (SongAutomationRender, AChannelVolumeFallingToMinus60dBAtBeat4DropsTheRenderBy60dBWithinABlock)
{
    auto& impl = bridge.getImpl();
    impl.registerMixer (*mixer);
    const ParameterAddress address = volumeAddress();
    auto volume = registry.findBinding (address);
    ASSERT_NE (volume, nullptr);
    const auto& tracks = impl.automationTracks.at (address.toKey());
    ASSERT_EQ (tracks.size(), 1u);
    ASSERT_NE (impl.installPlan (*tracks.front(), planFor (volume, 0.0f, 4.0, -60.0f), true), nullptr);
    EXPECT_EQ (tracks.front()->getPluginList()[0], impl.automationPlugins.front().get()) << "at the head of the track";

    const auto out = render (3.0);
    const int beat4 = (int) std::lround (edit().getTempoSequence().toTime (4.0) * rate);
    ASSERT_EQ (beat4, 96000);
    const double before = rms (out, beat4 - 24000, 24000);
    const double after = rms (out, beat4 + blockSize, 24000);
    const double justAfter = out.getMagnitude (0, beat4 + blockSize, blockSize);
    ASSERT_GT (before, 0.05);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), -60.0, 1.0);
    EXPECT_LT (justAfter, before * 2.0e-3) << "down within one block of beat 4";
}

TEST_F (SongAutomationRender, AMasteringCeilingRowHoldsTheTruePeakUntilUninstalled)
{
    auto* chain = hotMasteringChain();
    ASSERT_NE (chain, nullptr);

    auto& impl = bridge.getImpl();
    impl.registerMixer (*mixer);
    auto ceiling = registry.findBinding ({ mixer->getId(), "mastering:maximizer.ceilingDb", juce::Uuid::null() });
    ASSERT_NE (ceiling, nullptr);
    EXPECT_FLOAT_EQ (ceiling->liveGetter(), -1.0f);
    const auto& tracks = impl.automationTracks.at (ceiling->descriptor.address.toKey());
    ASSERT_EQ (tracks.front().get(), project->getMasterTrack());
    ASSERT_NE (impl.installPlan (*tracks.front(), planFor (ceiling, -1.0f, 0.0, -6.0f), true), nullptr);

    // The master volume comes before the chain: the ceiling holds in what leaves the program.
    const int settled = (int) (0.5 * rate);
    const auto automated = render (2.0);
    const double automatedPeak = truePeakFrom (automated, settled);
    EXPECT_LT (juce::Decibels::gainToDecibels (automatedPeak), -6.0 + 0.3);
    EXPECT_GT (juce::Decibels::gainToDecibels (automatedPeak), -6.0 - 1.5);

    impl.uninstall();
    EXPECT_FALSE (impl.automationPlugins.front()->enabled.load());
    const auto own = render (2.0);
    const double ownPeak = truePeakFrom (own, settled);
    EXPECT_LT (juce::Decibels::gainToDecibels (ownPeak), -1.0 + 0.3);
    EXPECT_GT (juce::Decibels::gainToDecibels (ownPeak), -1.0 - 1.5);
}

} // namespace orvel::test::songAutomationRenderTest
