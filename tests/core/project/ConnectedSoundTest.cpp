// The main road, rendered offline and measured: a Pattern cabled into a built-in instrument
// cabled into the Mixer sounds through "~Master"; the same instrument unconnected does not; with
// a reverb between instrument and Mixer, sound goes on after the note ends.

#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/sources/Pattern.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/AudioTrack.h"
#include "core/seams/ModulationHost.h"

namespace orvel::test::connectedSoundTest
{
namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 64;
constexpr double noteSeconds = 0.25; // half a beat at 120 BPM
constexpr double renderSeconds = 1.5;

struct ConnectedSound : ConnectionTest
{
    ConnectedSound()
    {
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        project->ensureMasterTrack();
        mixer = addMixer();
        pattern = add<Pattern> ("Pat");
        pattern->addNote (makeNote (0.0, 0.5, 60, 1.0f));
    }

    /** A Tidwel node with a fixed preset and a short release, so a note's own sound ends soon. */
    PluginNode* addTidwel (int preset)
    {
        auto* node = project->loadInternalPluginAsNode ("tidwel");
        EXPECT_NE (node, nullptr);
        applyTidwelPreset (node->getPlugin(), preset);
        auto& synth = dynamic_cast<TidwelPlugin&> (*node->getPlugin());
        synth.setSettingValue ("ampRelease", 0.02);
        synth.setSettingValue ("reverbEnabled", 0.0); // its own effects would blur the tail
        synth.setSettingValue ("chorusEnabled", 0.0);
        return node;
    }

    juce::AudioBuffer<float> render() { return renderPlaying (*project, nowMs, renderSeconds, sampleRate, blockSize); }

    static float rmsBetween (const juce::AudioBuffer<float>& b, double from, double to)
    {
        const int start = (int) (from * sampleRate), end = juce::jmin (b.getNumSamples(), (int) (to * sampleRate));
        return juce::jmax (b.getRMSLevel (0, start, end - start), b.getRMSLevel (1, start, end - start));
    }

    double nowMs = 0.0;
    MixerNode* mixer = nullptr;
    Pattern* pattern = nullptr;
};

using R = OrvelProject::ConnectionResult;

TEST_F (ConnectedSound, APatternIntoAnInstrumentIntoTheMixerSoundsThroughMaster)
{
    for (int preset = 0; preset < numTidwelPresets; ++preset)
    {
        SCOPED_TRACE (getTidwelPresetName (preset));
        auto* tidwel = addTidwel (preset);
        ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
        EXPECT_EQ (tidwel->getTrack()->getOutput().getDestinationTrack(), project->getMasterTrack());
        EXPECT_FALSE (tidwel->getTrack()->isMuted (true));

        EXPECT_GT (rmsBetween (render(), 0.0, renderSeconds), 1.0e-4f);

        // The sound passes through "~Master": muting it silences the mix.
        project->getMasterTrack()->setMute (true);
        EXPECT_LT (rmsBetween (render(), 0.0, renderSeconds), 1.0e-6f);
        project->getMasterTrack()->setMute (false);

        project->removeNode (tidwel);
    }
}

TEST_F (ConnectedSound, TheSameInstrumentUnconnectedIsSilent)
{
    auto* tidwel = addTidwel (0);
    EXPECT_LT (rmsBetween (render(), 0.0, renderSeconds), 1.0e-6f) << "no cables at all";

    ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
    EXPECT_LT (rmsBetween (render(), 0.0, renderSeconds), 1.0e-6f) << "played, but not cabled to the Mixer";

    ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
    EXPECT_GT (rmsBetween (render(), 0.0, renderSeconds), 1.0e-4f);

    // The Mixer cable removed as the canvas removes it: disconnectNodes, then the caller parks
    // the source's track, muted because its audio no longer reaches the Mixer.
    project->disconnectNodes (tidwel, mixer, -1, -1, 0);
    EXPECT_FALSE (project->reachesMixer (tidwel, 0));
    project->routeTrackToOutput (tidwel->getTrack());
    tidwel->getTrack()->setMute (! project->reachesMixer (tidwel, 0));
    EXPECT_LT (rmsBetween (render(), 0.0, renderSeconds), 1.0e-6f);
}

TEST_F (ConnectedSound, AReverbBetweenInstrumentAndMixerKeepsSoundingAfterTheNote)
{
    const auto tailOf = [this] (bool throughReverb)
    {
        auto* tidwel = addTidwel (1);
        EXPECT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        PluginNode* reverb = nullptr;
        if (throughReverb)
        {
            reverb = project->loadInternalEffectAsNode ("reverb");
            EXPECT_NE (reverb, nullptr);
            // Cabled instrument first, Mixer last: the rebuild unmutes the chain once it is whole.
            EXPECT_EQ (project->addConnection (tidwel, 0, reverb, 0), R::connected);
            EXPECT_TRUE (reverb->getTrack()->isMuted (false));
            EXPECT_EQ (project->addConnection (reverb, 0, mixer, 0), R::connected);
            EXPECT_FALSE (reverb->getTrack()->isMuted (false));
            EXPECT_EQ (tidwel->getTrack()->getOutput().getDestinationTrack(), reverb->getTrack());
        }
        else
        {
            EXPECT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
        }

        const auto out = render();
        const float during = rmsBetween (out, 0.0, noteSeconds);
        const float tail = rmsBetween (out, noteSeconds + 0.25, renderSeconds);
        project->removeNode (reverb);
        project->removeNode (tidwel);
        return std::pair { during, tail };
    };

    const auto dry = tailOf (false);
    const auto wet = tailOf (true);
    EXPECT_GT (dry.first, 1.0e-3f);
    EXPECT_GT (wet.first, 1.0e-3f);
    EXPECT_LT (dry.second, 1.0e-5f) << "the instrument alone has stopped";
    EXPECT_GT (wet.second, 1.0e-3f) << "the reverb's tail";
    EXPECT_GT (wet.second, 100.0f * dry.second);
}

/** Stands in for a modulation route from an LFO of one beat to a node's "osc1Morph": each clock
    step it sets the offset depth x sin(2 pi beat); with depth 0 there is no route (the clock
    clears every node's modulation before each step). */
struct MorphLfo : ModulationHost
{
    void syncNodeParamTargetBases() override {}
    void syncSourceParamTargets() override {}
    void setTempoTargetBase (double) override {}
    void processAutomationSources (double, double) override {}
    void process (double, double stepBeat, double) override { beat = stepBeat; }
    void applyNodeParamModulation() override
    {
        if (node != nullptr && depth != 0.0f)
            node->setParameterModulation ("osc1Morph", depth * (float) std::sin (juce::MathConstants<double>::twoPi * beat));
    }
    void applyGranularModulation() override {}
    void applyPluginParamModulation() override {}
    void clearPluginParamModulation() override {}
    void refreshPluginParamBindings() override {}
    void applyMixModulation() override {}
    bool isTempoDriven() const override { return false; }
    double getTempoTargetValue() const override { return 120.0; }
    void syncToTransport (double, double) override {}
    void resetAutomationSources() override {}
    void stopAutomationRecording() override {}

    PluginNode* node = nullptr;
    float depth = 0.0f;
    double beat = 0.0;
};

TEST_F (ConnectedSound, NodeModulationReachesTheInstrumentAndLeavesWithItsRoute)
{
    // A fixed preset without its own effects, so that every render starts from the same state.
    // Modulating the node's "osc1Morph" sweeps oscillator 1 through its frames (both ways, so the
    // preset's own morph cannot clamp it away); once the route is gone the instrument sounds
    // exactly as before.
    auto* tidwel = addTidwel (0);
    ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
    ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);

    MorphLfo lfo;
    lfo.node = tidwel;
    TransportHosts hosts;
    hosts.modulation = &lfo;
    project->setTransportHosts (hosts);

    render(); // the preset's smoothed parameters settle during the first render
    const auto plain = render();
    lfo.depth = 1.0f;
    const auto modulated = render();
    lfo.depth = 0.0f;
    const auto after = render();
    project->setTransportHosts ({});

    EXPECT_GT (rmsBetween (plain, 0.0, noteSeconds), 1.0e-3f);
    const float peak = juce::jmax (plain.getMagnitude (0, 0, plain.getNumSamples()), plain.getMagnitude (1, 0, plain.getNumSamples()));
    EXPECT_GT (largestSampleDifference (plain, modulated), 0.25f * peak) << "the modulation reaches the sound";
    EXPECT_LT (largestSampleDifference (plain, after), 1.0e-6f) << "and leaves with its route";
}

} // namespace
} // namespace orvel::test::connectedSoundTest
