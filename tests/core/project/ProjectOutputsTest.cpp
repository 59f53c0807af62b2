// The master track and bus returns, output pairs on a multi-output device, and tracks that
// follow their pair when the device changes. Audio is checked by offline renders.

#include "core/project/ProjectTestSupport.h"

#include "engine/playback/RenderTestSupport.h"
#include "engine/playback/RoutingTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"
#include "mastering/MasteringChainPlugin.h"

#include <gtest/gtest.h>

namespace orvel::test::projectOutputsTest
{
namespace
{
using engine::test::TestSignalPlugin;

// Eight channels make four stereo pairs: pair p uses channels 2p and 2p + 1 counted from zero, so
// pair 2 is "Out 5" and "Out 6".
const juce::StringArray eightOutputs { "Out 1", "Out 2", "Out 3", "Out 4", "Out 5", "Out 6", "Out 7", "Out 8" };

/** A project on an engine whose only audio device has eight outputs, opened with two. */
struct ProjectOutputsTest : ::testing::Test
{
    // Plug-in types are registered before the project exists, so that it can create its mastering
    // chain and the tests their signal source by type name.
    ProjectOutputsTest()
    {
        registerOwnPluginTypes (testEngine.engine.getPluginManager());
        testEngine.engine.getPluginManager().createBuiltInType<TestSignalPlugin>();
        project = std::make_unique<OrvelProject> (testEngine.engine);
    }

    ~ProjectOutputsTest() override
    {
        // The project goes before the device is closed, so it does not have to react to the loss
        // of its outputs.
        project.reset();
        juceManager().closeAudioDevice();
    }

    juce::AudioDeviceManager& juceManager() { return testEngine.engine.getDeviceManager().getAudioDeviceManager(); }

    void openDeviceWithChannels (int numChannels)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = engine::FakeAudioIODeviceType::fakeDeviceName;
        // With the default left on, JUCE would choose the channels itself and ignore the set given
        // on the next line.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, numChannels, true);
        ASSERT_TRUE (juceManager().initialise (0, numChannels, nullptr, false, {}, &setup).isEmpty());
        ASSERT_NE (juceManager().getCurrentAudioDevice(), nullptr);
        // Reads the new device at once; otherwise the engine would hear of it only when the change
        // message is delivered.
        testEngine.engine.getDeviceManager().rebuildWaveDeviceLists();
    }

    /** Changes the open channel set the way a user or the system would; the project hears of it
        only through the device manager's change broadcast. */
    void setOpenChannels (int numChannels)
    {
        auto setup = juceManager().getAudioDeviceSetup();
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        // The set is cleared first because setRange only switches bits on here: going from six
        // channels to two, bits 2 to 5 would otherwise stay set.
        setup.outputChannels.setRange (0, numChannels, true);
        ASSERT_TRUE (juceManager().setAudioDeviceSetup (setup, true).isEmpty());
    }

    /** A node with a track that plays a constant level. */
    PluginNode* addSource (const juce::String& name, float level)
    {
        // The signal is placed at the start of the track's plug-in list, so whatever else is on
        // the track processes it.
        auto* node = addInstrument (*project, name);
        auto signal = engine::test::insertAtStart<TestSignalPlugin> (*project->getEdit(), *node->getTrack(),
                                                                     TestSignalPlugin::xmlTypeName);
        EXPECT_NE (signal, nullptr);
        if (signal != nullptr)
            signal->level = level;
        return node;
    }

    juce::AudioBuffer<float> renderEightChannels()
    {
        // The level is constant, so a twentieth of a second is enough to measure it.
        auto options = engine::test::renderOptions (0.05);
        // One buffer channel for each device output, so that sound on a wrong pair is seen as
        // well.
        options.numChannels = 8;
        return engine::OfflineRenderer::renderToBuffer (*project->getEdit(), options);
    }

    static float peak (const juce::AudioBuffer<float>& b, int channel)
    {
        return b.getMagnitude (channel, 0, b.getNumSamples());
    }

    TempFolder runtimeFolder;
    // Declared before testEngine so that the variable is already set while the engine is
    // constructed, and is restored only after the engine is gone.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtimeFolder.get().getFullPathName() };
    engine::test::TestEngine testEngine { std::make_unique<engine::test::TestEngineBehaviour> (eightOutputs) };
    std::unique_ptr<OrvelProject> project;
};

int countTracksNamed (engine::Edit& edit, const juce::String& name)
{
    int n = 0;
    for (auto* t : edit.getAudioTracks())
        n += t->getName() == name ? 1 : 0;
    return n;
}

// Returns the first match in list order, or null if the track has no such plug-in.
engine::AuxReturnPlugin* firstAuxReturn (engine::AudioTrack& track)
{
    for (auto* p : track.getPluginList())
        if (auto* aux = dynamic_cast<engine::AuxReturnPlugin*> (p))
            return aux;
    return nullptr;
}

//==============================================================================
TEST_F (ProjectOutputsTest, EnsuringTheMasterTrackTwiceGivesOneWithABypassedChainAndBothReturns)
{
    auto& edit = *project->getEdit();
    auto* direct = addSource ("Direct", 0.1f);
    // Routed straight to device pair 0, past any master track; ensureMasterTrack() is expected to
    // pull it in.
    direct->getTrack()->getOutput().setOutputByName ("waveout_0");
    auto* intoOther = addSource ("IntoOther", 0.1f);
    intoOther->getTrack()->getOutput().setOutputToTrack (direct->getTrack());

    project->ensureMasterTrack();
    // The second call must find what the first one made and add nothing.
    project->ensureMasterTrack();

    EXPECT_EQ (countTracksNamed (edit, "~Master"), 1);
    EXPECT_EQ (countTracksNamed (edit, "~BusReturn1"), 1);
    EXPECT_EQ (countTracksNamed (edit, "~BusReturn2"), 1);

    auto* master = project->getMasterTrack();
    ASSERT_NE (master, nullptr);
    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    const auto& list = master->getPluginList();
    // In a list of three the chain is expected at index 1, with one plug-in after it. The 0 covers
    // a list that holds nothing but the chain.
    EXPECT_EQ (list.indexOf (chain), list.size() < 2 ? 0 : list.size() - 2) << "just before the last plug-in";
    EXPECT_TRUE (chain->isChainBypassed());
    EXPECT_EQ (chain->getMetronome(), &project->getMetronome());
    EXPECT_TRUE (master->getOutput().outputsToDefaultDevice());

    // Buses count from 0 but track names from 1: bus 0 is "~BusReturn1".
    for (int bus : { 0, 1 })
    {
        auto* ret = project->getBusReturnTrack (bus);
        ASSERT_NE (ret, nullptr);
        EXPECT_EQ (ret->getPluginList().indexOf (firstAuxReturn (*ret)), 0);
        EXPECT_EQ (firstAuxReturn (*ret)->getBusNumber(), bus);
        EXPECT_EQ (ret->getOutput().getDestinationTrack(), master);
    }

    EXPECT_EQ (direct->getTrack()->getOutput().getDestinationTrack(), master) << "pair-0 device track moved into ~Master";
    EXPECT_EQ (intoOther->getTrack()->getOutput().getDestinationTrack(), direct->getTrack()) << "track-to-track kept";

    // Just below and just above the two buses that exist; both give null instead of a track.
    for (int bus : { -1, 2 })
        EXPECT_EQ (project->getBusReturnTrack (bus), nullptr);
}

TEST_F (ProjectOutputsTest, MisroutedOrMissingReturnPluginsAndALostChainAreRepaired)
{
    auto& edit = *project->getEdit();
    // The edit is built damaged by hand: a master without its chain, a track whose name differs
    // only in case, a first return without a return plug-in and a second one listening to the
    // wrong bus.
    auto* master = edit.insertNewAudioTrack();
    master->setName ("~Master");
    auto* lookalike = edit.insertNewAudioTrack();
    lookalike->setName ("~master");

    auto* ret1 = edit.insertNewAudioTrack();
    ret1->setName ("~BusReturn1");
    auto* ret2 = edit.insertNewAudioTrack();
    ret2->setName ("~BusReturn2");
    auto wrongBus = edit.getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName);
    ret2->getPluginList().insertPlugin (wrongBus, 0);
    // Bus 0 belongs to the first return; this track should be on bus 1.
    static_cast<engine::AuxReturnPlugin*> (wrongBus.get())->setBusNumber (0);
    // Muted now so that the unmute further down has a visible effect.
    ret2->setMute (true);
    const auto ret2Output = ret2->getOutput().getOutputName();

    project->ensureMasterTrack();

    // The track already there is adopted, not replaced. Names are matched by case, so "~master" is
    // passed over and gets no chain.
    EXPECT_EQ (project->getMasterTrack(), master);
    ASSERT_NE (project->getMasteringChainPlugin(), nullptr);
    EXPECT_TRUE (project->getMasteringChainPlugin()->isChainBypassed());
    for (auto* p : lookalike->getPluginList())
        EXPECT_EQ (dynamic_cast<MasteringChainPlugin*> (p), nullptr);

    EXPECT_EQ (project->getBusReturnTrack (0), ret1);
    ASSERT_NE (firstAuxReturn (*ret1), nullptr);
    EXPECT_EQ (ret1->getPluginList().indexOf (firstAuxReturn (*ret1)), 0);
    EXPECT_EQ (firstAuxReturn (*ret1)->getBusNumber(), 0);

    EXPECT_EQ (project->getBusReturnTrack (1), ret2);
    // The same plug-in object is still there with its bus number changed, not a new one in its
    // place.
    EXPECT_EQ (firstAuxReturn (*ret2), wrongBus.get()) << "repaired in place";
    EXPECT_EQ (firstAuxReturn (*ret2)->getBusNumber(), 1);
    // Routing to the master is given to returns that are newly created, as the test before shows;
    // one that already exists is left as it was set.
    EXPECT_EQ (ret2->getOutput().getOutputName(), ret2Output) << "an existing return keeps its routing";

    EXPECT_EQ (countTracksNamed (edit, "~BusReturn2"), 1);

    // Return volume and mute go to the return track; a deleted return is no longer offered.
    project->setBusReturnGainDb (1, -12.0f);
    project->setBusReturnMute (1, false);
    engine::VolumeAndPanPlugin* volume = nullptr;
    // The cast result is stored on each pass, so volume ends as the first match, or as null if the
    // list has none.
    for (auto* p : ret2->getPluginList())
        if ((volume = dynamic_cast<engine::VolumeAndPanPlugin*> (p)) != nullptr)
            break;
    ASSERT_NE (volume, nullptr);
    // The plug-in holds a fader position and not decibels, so -12 dB is passed through the same
    // fader law before comparing.
    EXPECT_FLOAT_EQ (volume->getSliderPos(), engine::decibelsToVolumeFaderPosition (-12.0f));
    EXPECT_FALSE (ret2->isMuted (false));

    edit.deleteTrack (ret2);
    EXPECT_EQ (project->getBusReturnTrack (1), nullptr);
    project->setBusReturnMute (1, true); // no track: nothing happens
    // Setting the mute of a deleted return must not bring its track back.
    EXPECT_EQ (countTracksNamed (edit, "~BusReturn2"), 0);
}

//==============================================================================
TEST_F (ProjectOutputsTest, PairNamesAndAvailabilityFollowTheDevice)
{
    // Only pair 0 is open, though the device has four pairs; names and availability go by what the
    // device has, not by what is open.
    openDeviceWithChannels (2);
    struct Case
    {
        int pair;
        const char* generic;
        const char* shown;
        bool available;
    };
    // The generic name comes from the number alone: pair 3 is 2 * 3 + 1 and 2 * 3 + 2, so "Out
    // 7/8". The shown name joins the device's channel names and falls back to the generic one from
    // pair 4 on. Pair -1 is named like the main pair but is not available.
    const Case cases[] = {
        { -1, "Main", "Main mix (mastered)", false }, { 0, "Main", "Main mix (mastered)", true },
        { 1, "Out 3/4", "Out 3 + 4", true },          { 3, "Out 7/8", "Out 7 + 8", true },
        { 4, "Out 9/10", "Out 9/10", false },         { 7, "Out 15/16", "Out 15/16", false },
        { 8, "Out 17/18", "Out 17/18", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pair);
        EXPECT_EQ (OrvelProject::getGenericOutputPairName (c.pair), c.generic);
        EXPECT_EQ (project->getOutputPairName (c.pair), c.shown);
        EXPECT_EQ (project->isOutputPairAvailable (c.pair), c.available);
    }
    EXPECT_TRUE (project->hasExtraOutputPairs());
    EXPECT_EQ (project->getOutputDeviceForPair (1), nullptr) << "channels 3/4 are not open yet";
}

TEST_F (ProjectOutputsTest, OpeningUpToPairTwoOpensChannelsZeroToFiveOnce)
{
    openDeviceWithChannels (2);

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    } counter;
    juceManager().addChangeListener (&counter);
    // Change messages arrive later through the message loop. The one from opening the device is
    // let through here, before the counter is set to zero, so that it is not counted below.
    engine::test::pumpMessages (20);
    counter.changes = 0;

    project->openOutputChannelsUpToPair (2);
    engine::test::pumpMessages (50);
    auto* device = juceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // Bits 0 to 5 are set, the channels of pairs 0, 1 and 2. Pair 3 on channels 6 and 7 stays
    // closed.
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b111111);
    EXPECT_GT (counter.changes, 0);
    for (int pair : { 1, 2 })
        EXPECT_NE (project->getOutputDeviceForPair (pair), nullptr) << pair;
    EXPECT_EQ (project->getOutputDeviceForPair (3), nullptr);

    counter.changes = 0;
    project->openOutputChannelsUpToPair (2);
    // A lower pair asks for fewer channels than are open, and must not close the others.
    project->openOutputChannelsUpToPair (1);
    engine::test::pumpMessages (50);
    EXPECT_EQ (counter.changes, 0) << "channels already open leave the setup alone";
    EXPECT_EQ (juceManager().getCurrentAudioDevice()->getActiveOutputChannels().toInteger(), 0b111111);

    // The counter is a local and the device manager outlives it.
    juceManager().removeChangeListener (&counter);
}

TEST_F (ProjectOutputsTest, PairTwoPlaysOnChannelsFiveAndSixAndFollowsTheDevice)
{
    openDeviceWithChannels (2);
    project->ensureMasterTrack();
    auto* pad = addSource ("Pad", 0.25f);
    auto* bass = addSource ("Bass", 0.5f);
    project->routeTrackToOutput (pad->getTrack());
    project->routeTrackToOutput (bass->getTrack());
    auto& padOutput = pad->getTrack()->getOutput();

    project->setNodeOutputPair (pad, 2);
    EXPECT_EQ (pad->outputBus, 2);
    EXPECT_EQ (padOutput.getOutputName(), engine::WaveOutputDevice::idForPair (2));

    // The levels are measured and kept for the comparison after the fallback, instead of being
    // derived from the source levels.
    float padOnPair = 0.0f, mainWithoutPad = 0.0f;
    {
        const auto b = renderEightChannels();
        ASSERT_EQ (b.getNumChannels(), 8);
        // Pair 2 starts at channel index 4, the fifth output.
        padOnPair = peak (b, 4);
        mainWithoutPad = peak (b, 0);
        EXPECT_GT (padOnPair, 0.1f);
        EXPECT_GT (peak (b, 5), 0.1f);
        EXPECT_GT (mainWithoutPad, 0.1f) << "the bass plays through the main mix";
        for (int channel : { 2, 3, 6, 7 })
            EXPECT_LT (peak (b, channel), 1.0e-6f) << channel;
    }

    // The pair disappears from the open set: the track falls back to the main mix.
    setOpenChannels (2);
    // The change arrives through the message loop, so the new routing has to be waited for.
    ASSERT_TRUE (engine::test::waitFor ([&] { return padOutput.getDestinationTrack() == project->getMasterTrack(); }));
    {
        const auto b = renderEightChannels();
        EXPECT_LT (peak (b, 4), 1.0e-6f);
        // Constant levels add up in the mix. A pad that was lost would leave the main level where
        // it was; half its level is asked for, to allow for differences in gain.
        EXPECT_GT (peak (b, 0), mainWithoutPad + 0.5f * padOnPair) << "the pad joins the main mix";
    }

    // And comes back with the device's next change.
    setOpenChannels (6);
    // Six channels are just enough for pair 2. The node's chosen pair was not given up during the
    // fallback, so the track returns with no further call to setNodeOutputPair.
    ASSERT_TRUE (engine::test::waitFor (
        [&] { return padOutput.getOutputName() == engine::WaveOutputDevice::idForPair (2); }));
    EXPECT_GT (peak (renderEightChannels(), 4), 0.1f);
}

TEST_F (ProjectOutputsTest, PairsBeyondTheDeviceAndTrackToTrackRoutingFallBackOrStay)
{
    openDeviceWithChannels (2);
    project->ensureMasterTrack();
    auto* pad = addSource ("Pad", 0.25f);
    auto* fx = addSource ("Fx", 0.0f);
    project->routeTrackToOutput (pad->getTrack());

    // Pair 5 would need channels 10 and 11, and the device ends at 7. The wish is stored on the
    // node all the same, while the track plays through the master.
    project->setNodeOutputPair (pad, 5);
    EXPECT_EQ (pad->outputBus, 5);
    EXPECT_EQ (pad->getTrack()->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_EQ (juceManager().getCurrentAudioDevice()->getActiveOutputChannels().toInteger(), 0xff)
        << "every channel the device has is opened";

    // Negative pairs are folded to 0, the main mix.
    project->setNodeOutputPair (pad, -3);
    EXPECT_EQ (pad->outputBus, 0);

    project->routeTrackToTrack (pad->getTrack(), fx->getTrack());
    // Pair 1 exists on this device, so it is the routing into another track that holds the pad
    // back, not a missing pair.
    project->setNodeOutputPair (pad, 1);
    EXPECT_EQ (pad->getTrack()->getOutput().getDestinationTrack(), fx->getTrack()) << "a track feeding an effect stays";
}

TEST_F (ProjectOutputsTest, AnExtraPluginPairFollowsItsMappedDevicePairOnItsSplitTrack)
{
    openDeviceWithChannels (2);
    project->ensureMasterTrack();
    // The type has to be registered before insertAtStart can create it by name.
    testEngine.engine.getPluginManager().createBuiltInType<engine::test::MultiOutputTestPlugin>();
    auto* kit = addInstrument (*project, "Kit");
    auto plugin = engine::test::insertAtStart<engine::test::MultiOutputTestPlugin> (
        *project->getEdit(), *kit->getTrack(), engine::test::MultiOutputTestPlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);
    kit->setPlugin (plugin.get()); // four outputs: channel c plays (c + 1) / 10
    project->routeTrackToOutput (kit->getTrack());

    // Pair 1 of the plug-in is its channels 2 and 3, which by the rule above play 0.3 and 0.4.
    auto* split = project->ensureSplitTrack (kit, 1, true);
    ASSERT_NE (split, nullptr);
    EXPECT_EQ (split->getOutput().getDestinationTrack(), project->getMasterTrack()) << "unmapped: the main mix";

    // Mapped to device pair 2 afterwards: the split track moves there and bypasses the master.
    project->setPluginOutputPairRouting (kit, 1, 2);
    EXPECT_EQ (split->getOutput().getOutputName(), engine::WaveOutputDevice::idForPair (2));
    {
        const auto b = renderEightChannels();
        // The exact levels show that the plug-in's second pair arrives here unchanged, past the
        // master: channel 2 on device channel 4 and channel 3 on device channel 5.
        EXPECT_NEAR (peak (b, 4), 0.3f, 1.0e-4f);
        EXPECT_NEAR (peak (b, 5), 0.4f, 1.0e-4f);
        EXPECT_GT (peak (b, 0), 0.01f) << "the main pair stays on the main mix";
    }

    // Unmapped again: back to "~Master", nothing left on pair 2.
    project->setPluginOutputPairRouting (kit, 1, 0);
    // Device pair 0 stands for the main mix, so the split track goes to the master track and not
    // straight to the device.
    EXPECT_EQ (split->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_LT (peak (renderEightChannels(), 4), 1.0e-6f);
}

TEST_F (ProjectOutputsTest, AMappedSplitTrackFallsBackWhenItsDeviceGoesAndReturnsWithIt)
{
    openDeviceWithChannels (2);
    project->ensureMasterTrack();
    testEngine.engine.getPluginManager().createBuiltInType<engine::test::MultiOutputTestPlugin>();
    auto* kit = addInstrument (*project, "Kit");
    auto plugin = engine::test::insertAtStart<engine::test::MultiOutputTestPlugin> (
        *project->getEdit(), *kit->getTrack(), engine::test::MultiOutputTestPlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);
    // Set before the plug-in is given to the node: six outputs make three pairs, and the test
    // needs pair 1 to map and pair 2 to leave alone.
    plugin->numOutputs = 6;
    kit->setPlugin (plugin.get()); // channel c plays (c + 1) / 10
    project->routeTrackToOutput (kit->getTrack());

    auto* mapped = project->ensureSplitTrack (kit, 1, true);
    // The split track for pair 2 gets no mapping and serves as the comparison: device changes must
    // not move it.
    auto* unmapped = project->ensureSplitTrack (kit, 2, true);
    ASSERT_NE (mapped, nullptr);
    ASSERT_NE (unmapped, nullptr);
    project->setPluginOutputPairRouting (kit, 1, 2);
    ASSERT_EQ (mapped->getOutput().getOutputName(), engine::WaveOutputDevice::idForPair (2));
    auto& output = mapped->getOutput();

    // The pair leaves the open set: the split track plays through the main mix.
    setOpenChannels (2);
    // The fallback is found on the track's output, which the project changes when the device's
    // change message comes through.
    ASSERT_TRUE (engine::test::waitFor ([&] { return output.getDestinationTrack() == project->getMasterTrack(); }));
    {
        const auto b = renderEightChannels();
        // With the pair closed nothing may be left on its channels, even though the render still
        // has eight.
        EXPECT_LT (peak (b, 4), 1.0e-6f);
        EXPECT_LT (peak (b, 5), 1.0e-6f);
    }

    // The pair opens again: back on device channels 5/6, the mapping unchanged.
    setOpenChannels (6);
    ASSERT_TRUE (engine::test::waitFor ([&] { return output.getOutputName() == engine::WaveOutputDevice::idForPair (2); }));
    {
        const auto b = renderEightChannels();
        // The same levels as plug-in channels 2 and 3 play, so the right pair has come back and
        // not just some signal.
        EXPECT_NEAR (peak (b, 4), 0.3f, 1.0e-4f);
        EXPECT_NEAR (peak (b, 5), 0.4f, 1.0e-4f);
    }
    // Falling back changed where the track plays, not the stored mapping, and that mapping is what
    // the return relies on.
    EXPECT_EQ (kit->pairOutputs.at (1), 2);
    // The split track of an unmapped pair stayed on the main mix throughout.
    EXPECT_EQ (unmapped->getOutput().getDestinationTrack(), project->getMasterTrack());
}

} // namespace
} // namespace orvel::test::projectOutputsTest
