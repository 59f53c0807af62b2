/*
 * Drives OrvelProject::rebuildPlaybackGraph() through the situations in which it has to wait, and
 * checks the effect mutes it corrects on the way. Waits are set up with a plug-in format that
 * holds back its instances and a virtual device that holds back its start. A test asks for a
 * rebuild, then calls timerCallback() by hand in place of the poll timer, so polls are counted
 * exactly and not timed. Results are read from three places: the poll state of the project, the
 * transport's count of compiled plans, and lines in the log file. A wait ends either when the
 * plug-in or device is ready or by force at the poll numbered maxPolls.
 */
#include "core/project/PendingPluginFormat.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "base/Logger.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginManager.h"
#include "engine/playback/TransportControl.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/devices/VirtualAudioIODeviceType.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace orvel::test::playbackGraphRebuildTest
{
namespace
{

// Members are destroyed in reverse order, so the project, declared after env, goes before the
// engine it was built on.
struct PlaybackGraphRebuildTest : ::testing::Test
{
    ProjectEngine env;
    PendingFormat* format = nullptr;
    juce::PluginDescription description;
    std::unique_ptr<OrvelProject> project;
    // Tests search the whole log file for this name. The random part keeps lines about another
    // test's node, or from an earlier run, out of counts that must be exactly 0 or 1.
    juce::String uniqueName = "Slow " + juce::Uuid().toString().substring (0, 8);

    void SetUp() override
    {
        auto& manager = env.engine.getPluginManager();
        // The format manager takes ownership of the format. The raw pointer kept here is for
        // steering the loading and stays valid as long as env does.
        format = new PendingFormat ("SlowFormat", "Slow Synth");
        manager.pluginFormatManager.addFormat (format);
        description.name = "Slow Synth";
        // JUCE picks the format for a description by this name, so it has to equal the name given
        // to PendingFormat above.
        description.pluginFormatName = "SlowFormat";
        description.fileOrIdentifier = "slow:synth";
        description.uniqueId = 7;
        description.isInstrument = true;
        manager.knownPluginList.addType (description);
        project = std::make_unique<OrvelProject> (env.engine);
    }

    void TearDown() override
    {
        // The project and its plug-ins go first, while the format still exists. Creation requests
        // may still be pending here, as in the test that never finishes loading, and are dropped
        // afterwards.
        project.reset();
        format->pending.clear();
    }

    // Builds a node whose plug-in is still loading when this returns. The node is renamed last,
    // after its track was made as "tmp", which is why the log line checked below shows the unique
    // name together with track=tmp.
    PluginNode* addHosted()
    {
        auto* node = addInstrument (*project, "tmp");
        auto plugin = project->getEdit()->getPluginCache().createNewPlugin ("vst", description);
        node->getTrack()->getPluginList().insertPlugin (plugin, 0);
        node->setPlugin (plugin);
        node->name = uniqueName;
        return node;
    }

    // A running total that is not reset between rebuilds, so tests take its value first and
    // compare against that.
    int compiles() { return project->getEdit()->getTransport().getNumPlanCompiles(); }

    // Counts lines and not occurrences: a line holding the text twice adds one. The match is by
    // substring, so the beginning of a message is enough to find it.
    int logCount (const juce::String& text)
    {
        // Lines not yet written out would be missed by the read below.
        Logger::instance().flush();
        const auto lines = juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString());
        int n = 0;
        for (const auto& line : lines)
            if (line.contains (text))
                ++n;
        return n;
    }
};

//==============================================================================
TEST_F (PlaybackGraphRebuildTest, APlugInStillLoadingIsPolledUntilReady)
{
    auto* node = addHosted();
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
    ASSERT_NE (hosted, nullptr);
    // Without a load in progress the rebuild would have nothing to wait for, and the checks below
    // would test something else.
    ASSERT_TRUE (hosted->isInitialisingAsync());

    const int before = compiles();
    project->rebuildPlaybackGraph();
    EXPECT_TRUE (project->isPollTimerRunning());
    EXPECT_EQ (compiles(), before) << "the rebuild waits";

    for (int i = 0; i < 5; ++i)
        project->timerCallback();
    EXPECT_EQ (project->getPollCount(), 5);
    EXPECT_EQ (compiles(), before);

    // Creation requests and created instances travel through the message loop.
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! format->pending.empty(); }));
    // Until this call the format keeps the request it received. The wait above is needed because
    // the request may not have arrived yet.
    format->finishLoading();
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! hosted->isInitialisingAsync(); }));
    // The real timer may have fired while waitFor was running and ended the wait already, so the
    // tick by hand is made only if polling goes on.
    if (project->isPollTimerRunning())
        project->timerCallback();

    EXPECT_FALSE (project->isPollTimerRunning());
    EXPECT_EQ (project->getPollCount(), 0);
    // Compared with "greater than", not with an exact number: the arrival of the instance may
    // compile plans of its own.
    EXPECT_GT (compiles(), before);
    // One line for the whole wait, although five polls found the plug-in still loading.
    EXPECT_EQ (logCount ("Plugin '" + uniqueName + "' still loading async  -  polling for completion"), 1);
    // The timeout message begins with the same words, so a count of 0 rules it out.
    EXPECT_EQ (logCount ("Plugin '" + uniqueName + "' async init"), 0) << "neither timed out nor empty";
    EXPECT_EQ (logCount ("Plugin '" + uniqueName + "': track=tmp, hasInstance=yes"), 1);
}

TEST_F (PlaybackGraphRebuildTest, APlugInThatNeverLoadsIsGivenUpAfterEightyPolls)
{
    addHosted();
    const int before = compiles();

    project->rebuildPlaybackGraph();
    // Starting at 1 makes one tick fewer than the limit: with maxPolls at 80 this is 79 ticks, and
    // the wait is still on.
    for (int i = 1; i < OrvelProject::maxPolls; ++i)
        project->timerCallback();
    EXPECT_EQ (project->getPollCount(), 79);
    EXPECT_EQ (compiles(), before) << "still waiting after 79 polls";

    project->rebuildPlaybackGraph(); // any caller during a wait: one more pass, not one more poll
    EXPECT_EQ (project->getPollCount(), 79);
    EXPECT_EQ (compiles(), before);

    project->timerCallback(); // the 80th poll
    // The forced rebuild compiles exactly one plan although the plug-in still has no instance.
    EXPECT_EQ (compiles(), before + 1);
    EXPECT_FALSE (project->isPollTimerRunning());
    EXPECT_EQ (logCount ("Plugin '" + uniqueName + "' still loading async"), 1);
    EXPECT_EQ (logCount ("Plugin '" + uniqueName + "' async init timed out after 80 polls  -  forcing graph rebuild"), 1);
    // This message carries no unique name, so other rebuilds may have logged it too; only a lower
    // bound can be checked.
    EXPECT_GE (logCount ("Playback graph rebuilt (asyncStillPending=yes)"), 1);
}

TEST_F (PlaybackGraphRebuildTest, ALoneEffectIsReMutedAndOneIntoTheMixerIsLeftAlone)
{
    struct Case
    {
        bool intoMixer, mutedBefore, expectedMuted;
        int warnings;
    };
    // Only an effect that is both unconnected and audible is changed, with one warning. An
    // unconnected effect that is muted already needs no warning, and a connected one keeps its
    // mute state, whether on or off.
    const Case cases[] = { { false, false, true, 1 }, { false, true, true, 0 }, { true, false, false, 0 }, { true, true, true, 0 } };

    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    // The effects of the four cases share one name, so the log count adds up over the loop: 1
    // after the first case and still 1 after the fourth.
    int expectedWarnings = 0;
    for (const auto& c : cases)
    {
        auto* effect = addInstrument (*project, uniqueName + "fx");
        // The helper makes an instrument node; this flag is what makes the rebuild treat it as an
        // effect.
        effect->effect = true;
        if (c.intoMixer)
            connect (*effect, 0, *mixer, 0);
        effect->getTrack()->setMute (c.mutedBefore);

        project->rebuildPlaybackGraph();
        expectedWarnings += c.warnings;
        EXPECT_EQ (effect->getTrack()->isMuted (false), c.expectedMuted);
        EXPECT_EQ (logCount ("Effect '" + uniqueName + "fx' track was unexpectedly unmuted with no connections  -  re-muting"),
                   expectedWarnings);
        project->removeNode (effect);
    }
}

/** Opens the null device with a deferred start: it is open but reports no rate or block size
    (not ready) until the test lets it start. */
engine::VirtualAudioIODevice* openDeviceThatIsNotReady (engine::Engine& engine)
{
    auto& juceDevices = engine.getDeviceManager().getAudioDeviceManager();
    // The deferral has to be set on the type before initialise() below, which creates and starts
    // the device.
    for (auto* type : juceDevices.getAvailableDeviceTypes())
        if (auto* virtualType = dynamic_cast<engine::VirtualAudioIODeviceType*> (type))
            virtualType->setDevicesStartDeferred (true);
    // JUCE returns an error text here, empty on success. Failure is passed on as null because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    if (! juceDevices.initialise (0, 2, nullptr, false).isEmpty())
        return nullptr;
    // The engine hears of the new device through a change message; read it now.
    engine.getDeviceManager().rebuildWaveDeviceLists();
    return dynamic_cast<engine::VirtualAudioIODevice*> (juceDevices.getCurrentAudioDevice());
}

TEST_F (PlaybackGraphRebuildTest, ADeviceThatIsNotReadyDefersTheRebuildUntilItStartsOrEightyPollsPass)
{
    struct Case
    {
        const char* what;
        int startsAfterPolls; // -1: never
        int expectedTimeouts;
    };
    // With maxPolls at 80 the second case starts the device after 79 polls, so the 80th finds it
    // ready and no timeout is logged. The third case makes the same 79 polls and times out on the
    // 80th.
    const Case cases[] = { { "the device starts while polled", 5, 0 },
                           { "the device starts on the last poll before giving up", OrvelProject::maxPolls - 1, 0 },
                           { "the device never starts", -1, 1 } };

    auto& devices = env.engine.getDeviceManager();
    const juce::String notReady = "Audio device not ready (sampleRate=0)  -  deferring graph rebuild";
    const juce::String timedOut = "Audio device wait timed out  -  forcing graph rebuild";
    // Neither message names a test, so counting starts from what the log already holds.
    int warnings = logCount (notReady), timeouts = logCount (timedOut);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* device = openDeviceThatIsNotReady (env.engine);
        ASSERT_NE (device, nullptr);
        ASSERT_TRUE (device->isStartPending());
        ASSERT_EQ (devices.getSampleRate(), 0.0) << "an open device that has not started is not ready";

        const int before = compiles();
        project->rebuildPlaybackGraph();
        project->rebuildPlaybackGraph(); // any caller during the wait: one more pass, not a new wait
        EXPECT_TRUE (project->isPollTimerRunning());
        EXPECT_EQ (project->getPollCount(), 0);
        EXPECT_EQ (compiles(), before) << "the rebuild waits for the device";
        EXPECT_EQ (logCount (notReady), ++warnings) << "one warning per wait";

        // A device that never starts is also polled up to one short of the limit, which leaves the
        // deciding tick to the single call further down.
        const int polls = c.startsAfterPolls >= 0 ? c.startsAfterPolls : OrvelProject::maxPolls - 1;
        for (int i = 0; i < polls; ++i)
            project->timerCallback();
        EXPECT_EQ (compiles(), before) << "still waiting after " << polls << " polls";
        EXPECT_TRUE (project->isPollTimerRunning());

        if (c.startsAfterPolls >= 0)
        {
            device->finishStarting();
            EXPECT_GT (devices.getSampleRate(), 0.0);
            EXPECT_GE (devices.getBlockSize(), 1);
        }
        project->timerCallback();

        EXPECT_EQ (compiles(), before + 1) << "the graph is rebuilt once";
        const auto* plan = project->getEdit()->getTransport().getCurrentPlaybackContext()->getLatestPlan();
        ASSERT_NE (plan, nullptr);
        // This covers the timeout case as well: the device still has not started, yet the forced
        // plan must carry a usable rate and block size.
        EXPECT_GT (plan->getSettings().sampleRate, 0.0) << "never a plan for a rate of 0";
        EXPECT_GE (plan->getSettings().maxBlockSize, 1);
        EXPECT_FALSE (project->isPollTimerRunning());
        EXPECT_EQ (project->getPollCount(), 0);
        timeouts += c.expectedTimeouts;
        EXPECT_EQ (logCount (timedOut), timeouts);

        if (c.startsAfterPolls >= 0)
        {
            project->rebuildPlaybackGraph();
            EXPECT_EQ (compiles(), before + 2) << "with the device running, a rebuild waits for nothing";
        }

        // Without a device the engine's default format is ready: no wait.
        devices.getAudioDeviceManager().closeAudioDevice();
        // Takes in the closed device at once instead of waiting for the change message, so the
        // rebuild below already sees that there is none.
        devices.rebuildWaveDeviceLists();
        const int afterClose = compiles();
        project->rebuildPlaybackGraph();
        EXPECT_EQ (compiles(), afterClose + 1);
        EXPECT_FALSE (project->isPollTimerRunning());
        // The next case expects exactly one more warning than this, so the baseline is read again
        // from the log.
        warnings = logCount (notReady);
    }
}

} // namespace
} // namespace orvel::test::playbackGraphRebuildTest
