// Audio Input nodes on fake input devices: which device a node binds (first, by name, by the
// name earlier versions used, never a substitute), mono duplication heard in a live run, and
// routing into effects or the output, muted while nothing reaches the Mixer.

#include "core/project/ConnectionTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/MonoDuplicatorPlugin.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/InputDeviceInstance.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/playback/EditPlaybackContext.h"
#include "support/RealtimeGuard.h"

namespace orvel::test::audioInputWiringTest
{
namespace
{
using R = OrvelProject::ConnectionResult;

/** A project on an engine whose fake device has these input channels, opened. */
struct InputRig
{
    // The order of the setup matters: plug-in types are registered and the fake device is opened
    // before the project is built on the engine. The device has two outputs and one input channel
    // for each name given.
    explicit InputRig (juce::StringArray inputNames)
        : testEngine (std::make_unique<engine::test::TestEngineBehaviour> (juce::StringArray { "Out 1", "Out 2" }, inputNames))
    {
        registerOwnPluginTypes (engine.getPluginManager());
        engine.getPluginManager().createBuiltInType<engine::test::TestSignalPlugin>();
        auto& juceManager = engine.getDeviceManager().getAudioDeviceManager();
        // JUCE returns an error message from initialise, so an empty string means success.
        EXPECT_TRUE (juceManager.initialise (inputNames.size(), 2, nullptr, false).isEmpty());
        // The engine's wave devices are derived from the channels of the open device, so their
        // lists are rebuilt once it is open.
        engine.getDeviceManager().rebuildWaveDeviceLists();
        device = dynamic_cast<engine::VirtualAudioIODevice*> (juceManager.getCurrentAudioDevice());
        EXPECT_NE (device, nullptr);
        project = std::make_unique<OrvelProject> (engine);
        project->ensureMasterTrack();
    }

    // The project goes first because its edit plays through the engine; only then is the device
    // closed, while the engine is still alive.
    ~InputRig()
    {
        project.reset();
        engine.getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    }

    AudioInputNode* addInput (const juce::String& deviceName, bool mono = false)
    {
        auto node = std::make_unique<AudioInputNode>();
        node->name = "Input " + tag;
        node->inputDevice = deviceName;
        node->monoInput = mono;
        // The project takes ownership of the node, so the returned pointer is valid only until the
        // node is removed.
        return static_cast<AudioInputNode*> (project->addNode (std::move (node)));
    }

    /** Which device's instance feeds the node's track; empty when none does. */
    juce::String boundDevice (AudioInputNode& node)
    {
        auto* context = project->getEdit()->getTransport().getCurrentPlaybackContext();
        if (context == nullptr || node.getTrack() == nullptr)
            return {};
        // An input instance lists the tracks it feeds by item ID, so the binding is read from the
        // playback context rather than from the name stored in the node.
        for (auto* instance : context->getAllInputs())
            if (instance->getTargets().contains (node.getTrack()->getItemID()))
                return instance->getDeviceName();
        return {};
    }

    static int logCount (const juce::String& text) { return ConnectionTest::logCount (text); }

    TempFolder runtimeFolder;
    // Members are constructed in order of declaration, so the variable is already set when the
    // engine starts, and the folder outlives the engine.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtimeFolder.get().getFullPathName() };
    engine::test::TestEngine testEngine;
    engine::Engine& engine = testEngine.engine;
    engine::VirtualAudioIODevice* device = nullptr;
    std::unique_ptr<OrvelProject> project;
    // A random piece of text in node and device names keeps one test's log messages apart from
    // another's.
    juce::String tag = juce::Uuid().toString().substring (0, 6);
};

const juce::StringArray fourInputs { "Mic (L)", "Mic (R)", "Line 3", "Line 4" };
} // namespace

TEST (AudioInputWiring, AnEmptyNameBindsTheFirstDeviceAndStoresIt)
{
    InputRig rig (fourInputs);
    auto* node = rig.addInput ({});
    rig.project->wireUpAudioInput (node);

    ASSERT_NE (node->getTrack(), nullptr);
    EXPECT_EQ (node->getTrack()->getName(), node->name);
    // The empty name is replaced by that of the device found, so the node names its device
    // explicitly from now on.
    EXPECT_EQ (node->inputDevice, "Mic (L + R)");
    EXPECT_EQ (rig.boundDevice (*node), "Mic (L + R)");
    auto* mic = rig.engine.getDeviceManager().findWaveInputDeviceForName ("Mic (L + R)");
    EXPECT_TRUE (mic->isEnabled());
    EXPECT_EQ (mic->getMonitorMode(), engine::WaveInputDevice::MonitorMode::on);
    // Only the device in use is enabled; the second one stays off.
    EXPECT_FALSE (rig.engine.getDeviceManager().findWaveInputDeviceForName ("Line 3 + 4")->isEnabled());
    // No cables: muted.
    EXPECT_TRUE (node->getTrack()->isMuted (false));
}

TEST (AudioInputWiring, AStoredOlderNameFindsTheDeviceOfThoseChannelsAndIsRenamed)
{
    InputRig rig ({ "Mic (L)", "Mic (R)" });
    // This is the older name for a device with exactly two inputs, as the table in the next test
    // shows. It matches no current device name, so the node is found through the channels the name
    // stood for.
    auto* node = rig.addInput ("Input 1 + 2");
    rig.project->wireUpAudioInput (node);
    EXPECT_EQ (node->inputDevice, "Mic (L + R)");
    EXPECT_EQ (rig.boundDevice (*node), "Mic (L + R)");
    EXPECT_EQ (InputRig::logCount ("Audio input 'Input 1 + 2' is now called 'Mic (L + R)'"), 1);
}

TEST (AudioInputWiring, OlderNamesMergeChannelNamesAsEarlierVersionsDid)
{
    struct Case
    {
        juce::Array<int> channels;
        juce::StringArray names;
        const char* expected;
    };
    const Case cases[] = {
        { { 2, 3 }, { "a", "b", "Line 3", "Line 4" }, "Line 3 + 4" },
        { { 0, 1 }, { "Left", "Right", "x" }, "Left + Right" },
        { { 0, 1 }, { "Left", "Right" }, "Input 1 + 2" }, // exactly two inputs
        { { 0, 1 }, { "Mic (L)", "Mic (R)", "x" }, "Mic (L + R)" },
        { { 2 }, { "a", "b", "Line 3" }, "Line 3" },
        { { 0, 1, 2 }, { "a", "b", "c" }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (OrvelProject::olderInputDeviceName (c.channels, c.names), c.expected);
    }
}

TEST (AudioInputWiring, AMissingDeviceStaysUnboundWithAWarning)
{
    InputRig rig (fourInputs);
    auto* node = rig.addInput ("USB Mic " + rig.tag);
    rig.project->wireUpAudioInput (node);
    ASSERT_NE (node->getTrack(), nullptr);
    EXPECT_EQ (rig.boundDevice (*node), "");
    // The saved name survives the failure and no other device takes its place.
    EXPECT_EQ (node->inputDevice, "USB Mic " + rig.tag);
    EXPECT_EQ (InputRig::logCount ("Saved audio input 'USB Mic " + rig.tag + "' not found"), 1);
    for (int i = 0; i < rig.engine.getDeviceManager().getNumWaveInputDevices(); ++i)
        EXPECT_FALSE (rig.engine.getDeviceManager().getWaveInputDevice (i)->isEnabled());
}

TEST (AudioInputWiring, AMonoInputIsHeardOnBothSidesInALiveRun)
{
    InputRig rig (fourInputs);
    // Only channel 0 gets a signal, so sound on the right output can come from nowhere but the
    // duplicator.
    rig.device->setInputLevel (0, 0.5f);
    auto* node = rig.addInput ("Mic (L + R)", false);
    auto mixer = std::make_unique<MixerNode>();
    auto* mixerNode = rig.project->addNode (std::move (mixer));
    ASSERT_EQ (rig.project->addConnection (node, 0, mixerNode, 0), R::connected);
    ASSERT_NE (node->getTrack(), nullptr);
    EXPECT_FALSE (node->getTrack()->isMuted (false));

    // Peaks are cleared after pending messages have run, so sound from before the latest change
    // does not count. With 100 callbacks so far the target is 104, and the wait ends at 105 or
    // later, after at least five fresh blocks.
    const auto listen = [&rig]
    {
        engine::test::pumpMessages (60);
        rig.device->resetOutputPeaks();
        const auto target = rig.device->getNumCallbacks() + 4;
        engine::test::waitFor ([&] { return rig.device->getNumCallbacks() > target; });
        return std::pair { rig.device->getOutputPeak (0), rig.device->getOutputPeak (1) };
    };

    auto heard = listen();
    EXPECT_GT (heard.first, 0.1f);
    EXPECT_EQ (heard.second, 0.0f) << "only the left channel carries the input";

    node->monoInput = true;
    // The field only stores the setting; this call carries it over to the plug-in on the track.
    rig.project->updateAudioInputDevice (node);
    heard = listen();
    EXPECT_GT (heard.first, 0.1f);
    EXPECT_NEAR (heard.second, heard.first, 1.0e-5f);

    // Switching it off keeps the duplicator, switched off.
    node->monoInput = false;
    rig.project->updateAudioInputDevice (node);
    int duplicators = 0;
    for (auto* plugin : node->getTrack()->getPluginList())
        if (auto* duplicator = dynamic_cast<MonoDuplicatorPlugin*> (plugin))
        {
            ++duplicators;
            EXPECT_FALSE (duplicator->isDuplicating());
        }
    // Exactly one after switching on and off: the plug-in is neither removed nor added a second
    // time.
    EXPECT_EQ (duplicators, 1);
    EXPECT_EQ (listen().second, 0.0f);
}

TEST (AudioInputWiring, TheMonoDuplicatorsLivePathNeitherAllocatesNorLocks)
{
    InputRig rig (fourInputs);
    rig.device->setInputLevel (0, 0.5f);
    auto* node = rig.addInput ("Mic (L + R)", true);
    auto* mixerNode = rig.project->addNode (std::make_unique<MixerNode>());
    ASSERT_EQ (rig.project->addConnection (node, 0, mixerNode, 0), R::connected);
    MonoDuplicatorPlugin* duplicator = nullptr;
    for (auto* plugin : node->getTrack()->getPluginList())
        if (auto* found = dynamic_cast<MonoDuplicatorPlugin*> (plugin))
            duplicator = found;
    ASSERT_NE (duplicator, nullptr);

    orvel::test::DeviceCallbackCounter counter;
    // The observer is attached to the device's callbacks and uses the local counter, so it is
    // detached again before the counter goes out of scope.
    rig.device->setCallbackObserver (counter.observer());
    engine::test::pumpMessages (60);
    // Waiting for sound on the right keeps the start of playback out of the measurement.
    ASSERT_TRUE (engine::test::waitFor ([&] { return rig.device->getOutputPeak (1) > 0.1f; }))
        << "the duplicated input is heard on the right";

    // Switched off and on between blocks, as the input's mono setting changes while it plays.
    counter.measuring = true;
    const auto start = rig.device->getNumCallbacks();
    const auto waitBlocks = [&rig] (int blocks)
    {
        const auto target = rig.device->getNumCallbacks() + blocks;
        engine::test::waitFor ([&] { return rig.device->getNumCallbacks() >= target; });
    };
    int wrongRounds = 0;
    // Each round lasts at least four blocks, so 100 callbacks allow at most 25 rounds, alternating
    // between on and off.
    for (int round = 0; rig.device->getNumCallbacks() < start + 100; ++round)
    {
        const bool on = round % 2 == 0;
        duplicator->setDuplicating (on);
        // The first two blocks let the new setting take hold. The peaks are then cleared, so the
        // next two blocks show that setting alone.
        waitBlocks (2);
        rig.device->resetOutputPeaks();
        waitBlocks (2);
        const float right = rig.device->getOutputPeak (1);
        // While on, the right side must exceed 0.1; while off, it must be exactly zero. Mismatches
        // are added up and checked after the loop, outside the measured stretch.
        wrongRounds += (on ? right > 0.1f : right == 0.0f) ? 0 : 1;
    }
    counter.measuring = false;
    rig.device->setCallbackObserver ({});

    // Without this check, the zero allocation count below would also pass if nothing had been
    // measured.
    EXPECT_GT (counter.callbacks.load(), 90u);
    EXPECT_EQ (counter.allocations.load(), 0u);
    // The framework's device manager takes its callback lock once per callback; the path
    // through the input, its track and the duplicator takes none.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (counter.locks.load(), counter.callbacks.load());
    }
    EXPECT_EQ (wrongRounds, 0) << "the right side carries the input exactly while duplicating";
}

TEST (AudioInputWiring, MonoOffOnATrackWithoutADuplicatorAddsNone)
{
    InputRig rig (fourInputs);
    auto* track = rig.project->getEdit()->insertNewAudioTrack();
    const int before = track->getPluginList().size();
    // Switching off has nothing to do when there is no duplicator; the plug-in is created on the
    // first switch to on.
    rig.project->updateMonoDuplicator (track, false);
    EXPECT_EQ (track->getPluginList().size(), before);
    rig.project->updateMonoDuplicator (track, true);
    ASSERT_EQ (track->getPluginList().size(), before + 1);
    // The duplicator goes to the front of the list, so the plug-ins behind it receive both
    // channels filled.
    EXPECT_NE (dynamic_cast<MonoDuplicatorPlugin*> (track->getPluginList().getPlugins().getFirst()), nullptr);
}

TEST (AudioInputWiring, RoutingFollowsEffectsAndTheMixer)
{
    InputRig rig (fourInputs);
    auto* node = rig.addInput ("Line 3 + 4");
    auto* mixer = rig.project->addNode (std::make_unique<MixerNode>());

    auto effectNode = std::make_unique<PluginNode>();
    effectNode->name = "Fx " + rig.tag;
    effectNode->effect = true;
    auto* effectTrack = rig.project->getEdit()->insertNewAudioTrack();
    effectTrack->getPluginList().insertPlugin (
        rig.project->getEdit()->getPluginCache().createNewPlugin (engine::test::TestSignalPlugin::xmlTypeName), 0);
    // The effect gets its track by hand, with a test plug-in already on it, before the project
    // takes over the node.
    effectNode->setTrack (effectTrack);
    auto* effect = static_cast<PluginNode*> (rig.project->addNode (std::move (effectNode)));

    // A cable into the effect's sidechain only: routed to the output, muted.
    rig.project->wireUpAudioInput (node);
    ASSERT_NE (node->getTrack(), nullptr);
    ASSERT_EQ (rig.project->addConnection (node, 0, effect, 1), R::connected);
    rig.project->updateAudioInputRouting (node);
    // A sidechain cable does not make the effect the input's destination, so the track falls back
    // to the master track. It is muted there because no path leads on to the Mixer.
    EXPECT_EQ (node->getTrack()->getOutput().getDestinationTrack(), rig.project->getMasterTrack());
    EXPECT_TRUE (node->getTrack()->isMuted (false));

    // Into the effect, which feeds the Mixer: both sound, the input through the effect.
    ASSERT_EQ (rig.project->addConnection (effect, 0, mixer, 0), R::connected);
    // There is no updateAudioInputRouting call after this one: making the connection must itself
    // redirect the input's track and lift both mutes.
    ASSERT_EQ (rig.project->addConnection (node, 0, effect, 0), R::connected);
    EXPECT_EQ (node->getTrack()->getOutput().getDestinationTrack(), effectTrack);
    EXPECT_FALSE (node->getTrack()->isMuted (false));
    EXPECT_FALSE (effectTrack->isMuted (false));

    // The effect loses its way to the Mixer: both are muted.
    rig.project->disconnectNodes (effect, mixer, -1, -1, 0);
    rig.project->updateAudioInputRouting (node);
    // The cable from the input to the effect is still there, yet the input falls silent too,
    // because muting depends on the whole path to the Mixer and not on the first cable.
    EXPECT_TRUE (node->getTrack()->isMuted (false));
    EXPECT_TRUE (effectTrack->isMuted (false));

    // Removing the node deletes its track.
    const engine::AudioTrack::Ptr inputTrack (node->getTrack());
    rig.project->removeNode (node);
    EXPECT_FALSE (rig.project->getEdit()->containsTrack (inputTrack.get()));
}

} // namespace orvel::test::audioInputWiringTest
