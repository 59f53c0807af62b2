#pragma once

// Projects for connection tests: the program's own plug-in types plus test plug-ins (a constant
// signal, a multi-output instrument, a plug-in that makes MIDI, an effect that takes MIDI and can
// be keyed), Plugin nodes built on their own tracks, and log line counts.

#include "core/project/ProjectTestSupport.h"
#include "engine/playback/RoutingTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginManager.h"
#include "engine/playback/TransportControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace orvel::test
{

/** A test signal that says it makes MIDI, as an arpeggiator would. */
class MidiMakingPlugin : public engine::test::TestSignalPlugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_connect_midi";
    using TestSignalPlugin::TestSignalPlugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesMidi() override { return true; }
};

/** An effect that both takes MIDI and can be keyed by a sidechain. */
class KeyableMidiEffectPlugin : public engine::test::TestSignalPlugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_keyable_midi_fx";
    using TestSignalPlugin::TestSignalPlugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    bool canSidechain() override { return true; }
};

/** An effect that takes MIDI and cannot be keyed. */
class MidiOnlyEffectPlugin : public engine::test::TestSignalPlugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_midi_fx";
    using TestSignalPlugin::TestSignalPlugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
};

/** Hands the project's clock to the caller: no timer thread, the time read from nowMs. */
inline void driveClockFrom (OrvelProject& project, const double& nowMs)
{
    project.getClock().setUsesTimerThread (false);
    project.getClock().setTimeSource ([&nowMs] { return nowMs; });
}

/** Renders what the project plays now offline, stepping the clock (see driveClockFrom) by the
    render's own time before every block. */
inline juce::AudioBuffer<float> renderWithClock (OrvelProject& project, double& nowMs, double seconds, double rate,
                                                 int blockSize)
{
    engine::OfflineRenderer renderer (*project.getEdit(), engine::test::renderOptions (seconds, rate, blockSize));
    EXPECT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    out.clear();
    while (! renderer.isFinished())
    {
        nowMs = (double) renderer.getSamplesRendered() * 1000.0 / rate;
        project.getClock().timerStep();
        renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
    }
    return out;
}

/** Plays the project from beat 0 and renders it offline (renderWithClock); stops it afterwards. */
inline juce::AudioBuffer<float> renderPlaying (OrvelProject& project, double& nowMs, double seconds, double rate,
                                               int blockSize)
{
    project.startPlayback();
    auto out = renderWithClock (project, nowMs, seconds, rate, blockSize);
    project.stopPlayback();
    return out;
}

/** Renders the project at 120 BPM, 48 kHz in 64-frame blocks, the clock following the audio. */
inline juce::AudioBuffer<float> renderAt120 (OrvelProject& project, double& nowMs, double seconds)
{
    project.setTempo (120.0);
    return renderPlaying (project, nowMs, seconds, 48000.0, 64);
}

/** The largest difference between two stereo renders of the same length, sample by sample. */
inline float largestSampleDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

struct ConnectionTest : ::testing::Test
{
    /** `registerFirst` may register types before the own ones, to take one of their names. */
    explicit ConnectionTest (const std::function<void (engine::PluginManager&)>& registerFirst = {})
    {
        auto& manager = env.engine.getPluginManager();
        if (registerFirst)
            registerFirst (manager);
        registerOwnPluginTypes (manager);
        manager.createBuiltInType<engine::test::TestSignalPlugin>();
        manager.createBuiltInType<engine::test::MultiOutputTestPlugin>();
        manager.createBuiltInType<MidiMakingPlugin>();
        manager.createBuiltInType<KeyableMidiEffectPlugin>();
        manager.createBuiltInType<MidiOnlyEffectPlugin>();
        project = std::make_unique<OrvelProject> (env.engine);
    }

    engine::Edit& edit() { return *project->getEdit(); }

    /** A Plugin node on a track of its own (named after the node) with a plug-in of that type at
        the head of the track, as the built-in loaders make them. Effects start muted. */
    PluginNode* addPluginNode (const juce::String& name, const juce::String& type, bool isEffect = false)
    {
        auto* node = addInstrument (*project, uniqueName (name));
        auto plugin = edit().getPluginCache().createNewPlugin (type);
        EXPECT_NE (plugin, nullptr) << type;
        node->getTrack()->getPluginList().insertPlugin (plugin, 0);
        node->setPlugin (plugin);
        node->name = uniqueName (name); // setPlugin names a node without a built-in type after its plug-in
        node->effect = isEffect;
        node->updateMidiCapabilities();
        if (isEffect)
            node->getTrack()->setMute (true);
        return node;
    }

    /** A multi-output instrument with that many output channels. */
    PluginNode* addMultiOut (const juce::String& name, int outputs)
    {
        auto* node = addPluginNode (name, engine::test::MultiOutputTestPlugin::xmlTypeName);
        dynamic_cast<engine::test::MultiOutputTestPlugin&> (*node->getPlugin()).numOutputs = outputs;
        return node;
    }

    MixerNode* addMixer()
    {
        auto mixer = std::make_unique<MixerNode>();
        mixer->name = uniqueName ("Mixer");
        return static_cast<MixerNode*> (project->addNode (std::move (mixer)));
    }

    template <typename NodeClass>
    NodeClass* add (const juce::String& name)
    {
        auto node = std::make_unique<NodeClass>();
        node->name = uniqueName (name);
        return static_cast<NodeClass*> (project->addNode (std::move (node)));
    }

    /** Adds the cable's records and wires it. */
    void cable (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort)
    {
        connect (source, sourcePort, target, targetPort);
        project->connectNodes (&source, &target, 0);
    }

    static int countRecords (const CompositionNode& source, const CompositionNode& target)
    {
        int n = 0;
        for (const auto& c : source.getOutputs())
            n += c.targetId == target.getId() ? 1 : 0;
        return n;
    }

    int compiles() { return edit().getTransport().getNumPlanCompiles(); }

    /** Lines of the shared log that contain the text (names are unique per test). */
    static int logCount (const juce::String& text)
    {
        Logger::instance().flush();
        const auto lines = juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString());
        int n = 0;
        for (const auto& line : lines)
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    /** Names carry a per-test tag, so log lines of tests running at the same time never mix. */
    juce::String uniqueName (const juce::String& name) const { return name + "#" + tag; }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
    juce::String tag = juce::Uuid().toString().substring (0, 6);
};

} // namespace orvel::test
