// Song automation heard in offline renders of a project: a Mixer channel's volume falling to
// -60 dB at beat 4 drops the mix by 60 dB from that block on, and a mastering ceiling row holds
// the master's true peak to the automated ceiling until automation is uninstalled, when the
// chain's own setting applies again.

#include "core/project/ConnectionTestSupport.h"
#include "mastering/ChainTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "core/project/ProjectSongBridgeAccess.h"
#include "engine/model/TempoSequence.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/SongParameterBridgeImpl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::songAutomationRenderTest
{

using namespace orvel::song;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

/** "orvel_test_automation_tone": a 220 Hz sine at a level on both channels. */
class TonePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_automation_tone";
    explicit TonePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    juce::String getName() const override { return "Tone"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
    void initialise (const engine::PluginInitialisationInfo& info) override { sampleRate = info.sampleRate; }
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        for (int i = 0; i < rc.bufferNumSamples; ++i, ++phase)
        {
            const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) phase / sampleRate);
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                rc.destBuffer->setSample (ch, rc.bufferStartSample + i, v);
        }
    }
    double sampleRate = 44100.0;
    float level = 0.5f;
    juce::int64 phase = 0;
};

AutomationEnvelope flat (double start, double length, float value)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    e.points = { { 0.0, value, AutomationPoint::step }, { length, value, AutomationPoint::step } };
    e.sanitise();
    return e;
}

struct SongAutomationRender : ConnectionTest
{
    SongAutomationRender()
    {
        env.engine.getPluginManager().createBuiltInType<TonePlugin>();
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        tone = addPluginNode ("Tone", TonePlugin::xmlTypeName);
        cable (*tone, 0, *mixer, 0);
        project->ensureMixerChannelPlugin (tone);
        project->getMixerChannelPlugin (tone)->setSlotActive (0, true);
        mixer->getChannelId (0);
    }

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

    double nowMs = 0.0;
    MixerNode* mixer = addMixer();
    PluginNode* tone = nullptr;
    SongParameterRegistry registry;
    SongParameterBridge bridge { std::make_shared<ProjectSongBridgeAccess> (*project), registry };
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
    const ParameterAddress address { mixer->getId(), "channel:" + mixer->getChannelNodeId (0).toString() + ":volumeDb",
                                     juce::Uuid::null() };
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
    project->ensureMasterTrack();
    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    auto settings = chain->getState();
    settings.globalBypassed = false;
    settings.maximizer.drive = 12.0f;
    settings.maximizer.ceiling = -1.0f;
    chain->setState (settings);
    chain->setHostMasterGainDb (18.0f);

    auto& impl = bridge.getImpl();
    impl.registerMixer (*mixer);
    auto ceiling = registry.findBinding ({ mixer->getId(), "mastering:maximizer.ceilingDb", juce::Uuid::null() });
    ASSERT_NE (ceiling, nullptr);
    EXPECT_FLOAT_EQ (ceiling->liveGetter(), -1.0f);
    const auto& tracks = impl.automationTracks.at (ceiling->descriptor.address.toKey());
    ASSERT_EQ (tracks.front().get(), project->getMasterTrack());
    ASSERT_NE (impl.installPlan (*tracks.front(), planFor (ceiling, -1.0f, 0.0, -6.0f), true), nullptr);

    const double masterGain = juce::Decibels::decibelsToGain ((double) edit().getMasterVolumeDb(), -100.0);
    const int settled = (int) (0.5 * rate);
    const auto automated = render (2.0);
    const double automatedPeak = truePeakFrom (automated, settled) / masterGain;
    EXPECT_LT (juce::Decibels::gainToDecibels (automatedPeak), -6.0 + 0.3);
    EXPECT_GT (juce::Decibels::gainToDecibels (automatedPeak), -6.0 - 1.5);

    impl.uninstall();
    EXPECT_FALSE (impl.automationPlugins.front()->enabled.load());
    const auto own = render (2.0);
    const double ownPeak = truePeakFrom (own, settled) / masterGain;
    EXPECT_LT (juce::Decibels::gainToDecibels (ownPeak), -1.0 + 0.3);
    EXPECT_GT (juce::Decibels::gainToDecibels (ownPeak), -1.0 - 1.5);
}

} // namespace orvel::test::songAutomationRenderTest
