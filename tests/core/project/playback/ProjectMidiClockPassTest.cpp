// A default project's own MIDI side of the clock hooks: MIDI that a plug-in produces during
// playback reaches a MIDI Output node, MIDI beat clock runs while the project plays, and each
// device receives one clock however many outputs send it.

#include "core/project/ProjectTestSupport.h"

#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "core/seams/TransportHosts.h"
#include "engine/model/Edit.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvel::test::projectMidiClockPassTest
{
namespace
{

/** A test signal plug-in that says it produces MIDI, like an arpeggiator would. */
class ArpLikePlugin : public engine::test::TestSignalPlugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_arp_like";
    using TestSignalPlugin::TestSignalPlugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesMidi() override { return true; }
};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

struct ProjectMidiClockPassTest : ::testing::Test
{
    ProjectMidiClockPassTest()
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        env.engine.getPluginManager().createBuiltInType<ArpLikePlugin>();
        project = std::make_unique<OrvelProject> (env.engine);
        project->getClock().setUsesTimerThread (false);
        project->getClock().setTimeSource ([this] { return nowMs; });
        provider->plugIn ("synth");
    }

    /** A Plugin node whose plug-in produces one note-on in the given block of playback, with
        its MIDI output (port 1) cabled into the node given and its tap in place. */
    PluginNode* addArpFeeding (CompositionNode& target, int emitAtBlock, int pitch)
    {
        auto* node = addInstrument (*project, "Arp");
        auto plugin = project->getEdit()->getPluginCache().createNewPlugin (ArpLikePlugin::xmlTypeName);
        node->getTrack()->getPluginList().insertPlugin (plugin, 0);
        node->setPlugin (plugin);
        node->updateMidiCapabilities();
        auto* arp = static_cast<ArpLikePlugin*> (plugin.get());
        arp->emitAtBlock = emitAtBlock;
        arp->emitMessage = juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 100);
        connect (*node, 1, target, 0);
        project->updateMidiTap (node);
        return node;
    }

    MidiOutputNode* addMidiOutput (bool sendClock)
    {
        auto* output = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
        output->setDeviceIdentifier ("synth");
        output->setSendClock (sendClock);
        return output;
    }

    /** Plays from the start for the given time, the clock stepped at every block's start time
        as the audio thread would see it, then stops. */
    void playFor (double seconds)
    {
        project->startPlayback();
        engine::OfflineRenderer renderer (*project->getEdit(), engine::test::renderOptions (seconds, sampleRate, blockSize));
        ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
        while (! renderer.isFinished())
        {
            nowMs = (double) renderer.getSamplesRendered() * 1000.0 / sampleRate;
            project->getClock().timerStep();
            renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
        }
        nowMs = seconds * 1000.0;
        project->getClock().timerStep();
        finalBeat = project->getClock().getBeat();
        project->stopPlayback();
    }

    /** Every message the device was given, sent at once or scheduled, in order. */
    std::vector<Bytes> deviceMessages()
    {
        std::vector<Bytes> all;
        for (auto& e : provider->log->take())
            if (! e.bytes.empty())
                all.push_back (e.bytes);
        return all;
    }

    ProjectEngine env;
    std::shared_ptr<FakeMidiOutputDeviceProvider> provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    std::unique_ptr<OrvelProject> project;
    double nowMs = 0.0;
    double finalBeat = 0.0;
};

bool isNoteOn (const Bytes& m, int pitch)
{
    return m.size() == 3 && (m[0] & 0xf0) == 0x90 && m[1] == pitch && m[2] > 0;
}

//==============================================================================
TEST_F (ProjectMidiClockPassTest, TappedMidiOfAPlugInReachesAMidiOutputWhileADefaultProjectPlays)
{
    struct Case
    {
        const char* what;
        bool installOtherHostsWithoutMidi;
    };
    // Installing the other services with no MIDI service keeps the project's own.
    const Case cases[] = { { "default project", false }, { "other services installed, no MIDI service", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.installOtherHostsWithoutMidi)
            project->setTransportHosts (TransportHosts {});

        auto* output = addMidiOutput (false);
        auto* arp = addArpFeeding (*output, 40, 67);
        provider->log->take();

        playFor (0.25);

        const auto sent = deviceMessages();
        EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [] (const Bytes& m) { return isNoteOn (m, 67); }), 1)
            << "the note the plug-in produced in block 40 went out on the MIDI device";
        EXPECT_EQ (arp->getActivityCount(), 1);

        project->removeNode (arp);
        project->removeNode (output);
    }
}

TEST_F (ProjectMidiClockPassTest, MidiClockRunsWhilePlayingAndStopsWithTheTransport)
{
    addMidiOutput (true);
    provider->log->take();

    playFor (1.0);

    // System messages only: resetting the nodes at start and stop also sends all-notes-off.
    std::vector<Bytes> sent;
    for (auto& m : deviceMessages())
        if (m[0] >= 0xf0)
            sent.push_back (m);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.front(), Bytes ({ 0xfa })) << "Start when playback begins at beat 0";
    EXPECT_EQ (sent.back(), Bytes ({ 0xfc })) << "Stop when playback stops";

    const auto ticks = std::count (sent.begin(), sent.end(), Bytes ({ 0xf8 }));
    // 24 Timing Clocks per beat up to the last beat reached (clock 0 sits on beat 0).
    ASSERT_GT (finalBeat, 1.9);
    EXPECT_EQ ((double) ticks, std::floor (finalBeat * 24.0) + 1.0);

    // Once stopped, the project's 60 Hz pass keeps the clock silent.
    project->callbackTimerTick();
    EXPECT_TRUE (deviceMessages().empty());
}

//==============================================================================
TEST_F (ProjectMidiClockPassTest, OneClockPerDeviceInProjectOrder)
{
    const auto add = [this] (const char* device, bool sendClock)
    {
        auto* output = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
        output->setDeviceIdentifier (device);
        output->setSendClock (sendClock);
        return output;
    };
    provider->plugIn ("a");
    provider->plugIn ("b");
    add ("a", true);
    auto* second = add ("a", true);
    add ("b", false);
    add ("b", true);

    // The second output of device "a" ran on its own before the first started sending clock.
    second->processClock (true, 0.0);
    provider->log->take();

    const auto pass = [this] (bool playing, double beat)
    {
        project->updateMidiClockOutputs (playing, beat);
        std::vector<std::pair<juce::String, Bytes>> out;
        for (const auto& e : provider->log->take())
            out.emplace_back (e.device, e.bytes);
        return out;
    };

    using Sent = std::vector<std::pair<juce::String, Bytes>>;
    const Bytes start { 0xfa }, stop { 0xfc }, tick { 0xf8 };
    EXPECT_EQ (pass (true, 0.0), (Sent { { "a", start }, { "a", tick }, { "a", stop }, { "b", start }, { "b", tick } }));
    EXPECT_EQ (pass (true, 1.0 / 24.0), (Sent { { "a", tick }, { "b", tick } }));
    EXPECT_EQ (pass (false, 1.0 / 24.0), (Sent { { "a", stop }, { "b", stop } }));
}

TEST_F (ProjectMidiClockPassTest, ThirtyTwoDevicesAreRememberedPerPassThenEveryOutputGetsTheClock)
{
    // Outputs in project order: 32 devices, one of them again, then a 33rd device twice.
    std::vector<juce::String> order;
    for (int i = 0; i < 32; ++i)
        order.push_back ("port " + juce::String (i));
    order.push_back ("port 0");
    order.push_back ("port 32");
    order.push_back ("port 32");

    for (const auto& device : order)
    {
        provider->plugIn (device);
        auto* output = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
        output->setDeviceIdentifier (device);
        output->setSendClock (true);
    }
    provider->log->take();

    project->updateMidiClockOutputs (true, 0.0);

    std::map<juce::String, int> starts;
    for (const auto& e : provider->log->take())
        if (e.bytes == Bytes { 0xfa })
            ++starts[e.device];

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (starts["port " + juce::String (i)], 1) << i;
    EXPECT_EQ (starts["port 32"], 2) << "a full list remembers no more: both outputs of the 33rd device run";
    EXPECT_EQ (starts.size(), 33u);

    // Stopped: every output is told false, and each one that ran stops.
    project->updateMidiClockOutputs (false, 0.0);
    int stops = 0;
    for (const auto& e : provider->log->take())
        if (e.bytes == Bytes { 0xfc })
            ++stops;
    EXPECT_EQ (stops, 34);
}

} // namespace
} // namespace orvel::test::projectMidiClockPassTest
