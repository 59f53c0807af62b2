#pragma once

// A live project with a song parameter bridge for playback tests: a tone cabled into a Mixer
// channel (a runtime-played control), song documents with parts, recipes, clips and lanes, and
// a stand-in for the song controller's waiting on a preparation.

#include "core/project/ConnectionTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "core/project/song/ProjectSongBridgeAccess.h"
#include "mastering/MasteringChainPlugin.h"
#include "engine/model/TempoSequence.h"
#include "song/automation/SongParameterBridgeImpl.h"
#include "song/model/SongDocument.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::songPlayback
{

using namespace orvel::song;

inline AutomationEnvelope ramp (double start, double length, float from, float to)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    e.points = { { 0.0, from, AutomationPoint::linear }, { length, to, AutomationPoint::linear } };
    e.sanitise();
    return e;
}

inline SongAutomationLane lane (const ParameterAddress& address, std::vector<AutomationEnvelope> envelopes)
{
    SongAutomationLane l;
    l.address = address;
    l.envelopes = std::move (envelopes);
    return l;
}

/** "orvel_test_playback_tone": a 220 Hz sine at a fixed level on both channels. */
class PlaybackTonePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_playback_tone";
    explicit PlaybackTonePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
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
            const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) phase / sampleRate);
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                rc.destBuffer->setSample (ch, rc.bufferStartSample + i, v);
        }
    }
    double sampleRate = 44100.0;
    juce::int64 phase = 0;
};

struct SongPlaybackTest : ConnectionTest
{
    explicit SongPlaybackTest (const std::function<void (engine::PluginManager&)>& registerFirst = {})
        : ConnectionTest (registerFirst)
    {
        env.engine.getPluginManager().createBuiltInType<PlaybackTonePlugin>();
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        tone = addPluginNode ("Tone", PlaybackTonePlugin::xmlTypeName);
        cable (*tone, 0, *mixer, 0);
        project->ensureMixerChannelPlugin (tone);
        project->getMixerChannelPlugin (tone)->setSlotActive (0, true);
        mixer->getChannelId (0);
        document.enabled = true;
        document.tempo = 120.0;
    }

    SongParameterBridge::Impl& impl() { return bridge.getImpl(); }

    /** The Mixer channel volume of the tone, in dB: played by the runtime plan. */
    ParameterAddress volumeAddress() const
    {
        return { mixer->getId(), "channel:" + mixer->getChannelNodeId (0).toString() + ":volumeDb", juce::Uuid::null() };
    }

    /** The project's mastering chain switched on with its maximizer driven hard into a -1 dB
        ceiling and the host gain 18 dB up, so the ceiling decides the master's true peak. */
    MasteringChainPlugin* hotMasteringChain()
    {
        project->ensureMasterTrack();
        auto* chain = project->getMasteringChainPlugin();
        if (chain == nullptr)
            return nullptr;
        auto settings = chain->getState();
        settings.globalBypassed = false;
        settings.maximizer.drive = 12.0f;
        settings.maximizer.ceiling = -1.0f;
        chain->setState (settings);
        chain->setHostMasterGainDb (18.0f);
        return chain;
    }

    /** A part playing into the node, a recipe of that length and a clip of it; the clip's id. */
    juce::Uuid addClip (const CompositionNode& endpoint, double start, double length, double recipeLength, double offset = 0.0,
                        bool loop = true)
    {
        SongPart part;
        part.endpointNodeId = endpoint.getId();
        document.parts.push_back (part);
        SongRecipe recipe;
        recipe.lengthBeats = recipeLength;
        document.recipes.push_back (recipe);
        SongClip clip;
        clip.partId = part.id;
        clip.recipeId = recipe.id;
        clip.startBeat = start;
        clip.lengthBeats = length;
        clip.sourceOffsetBeats = offset;
        clip.loop = loop;
        document.clips.push_back (clip);
        return clip.id;
    }

    /** A route from a noise source to the tone's gain, so that preparation has something to render. */
    void addModulationRoute()
    {
        auto& matrix = project->getModulationMatrix();
        auto* noise = matrix.addRandomSource ("Noise");
        noise->setMode (RandomSource::noise);
        const juce::String target = tone->getId().toString() + ":gain";
        if (matrix.findTarget (target) == nullptr)
            matrix.registerTarget (std::make_shared<ModTarget> (target, "Gain", 0.0f, 1.0f, 0.5f));
        ASSERT_FALSE (matrix.addRoute (noise->id, target, 0.5f).isNull());
    }

    /** Stands in for the song controller: waits for the bridge's notice that preparation finished. */
    bool waitForPreparation() { return engine::test::waitFor ([this] { return finished > 0; }, 20000); }

    double nowMs = 0.0;
    MixerNode* mixer = addMixer();
    PluginNode* tone = nullptr;
    SongDocument document;
    SongParameterRegistry registry;
    SongParameterBridge bridge { std::make_shared<ProjectSongBridgeAccess> (*project), registry };
    int finished = 0;
};

} // namespace orvel::test::songPlayback
