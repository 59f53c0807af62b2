/*
 * Follows plug-ins and compiled plans through the life of an edit's playback context. The
 * transport allocates the context and compiles plans, a plan holds the plug-ins it uses, and a
 * replaced plan waits in the context until it is released. The tests read the counters that
 * TestSignalPlugin keeps of its initialise and deinitialise calls, and wait or pump messages where
 * a recompile or release comes later. The last test checks the fixed capacities of the MIDI
 * containers on their own.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/playback/EditPlaybackContext.h"

#include <gtest/gtest.h>

namespace playbackLifecycleTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// The plug-in pointer counts as a reference, so the counters can still be read after the plug-in
// has left its track.
struct LifecycleEdit
{
    LifecycleEdit()
    {
        track = edit->insertNewAudioTrack();
        plugin = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> plugin;
};
} // namespace

TEST (PlaybackLifecycle, PlugInsAreInitialisedOnceKeptAcrossRecompilesAndDeinitialisedWithTheirLastPlan)
{
    LifecycleEdit e;
    auto& transport = e.edit->getTransport();
    EXPECT_FALSE (e.track->isProcessing());
    transport.ensureContextAllocated();
    ASSERT_TRUE (transport.isPlayContextActive());
    EXPECT_TRUE (e.track->isProcessing());
    EXPECT_EQ (e.plugin->numInitialise, 1);
    EXPECT_EQ (e.plugin->initInfo.sampleRate, 44100.0); // no device: 44100 Hz, 256 samples
    EXPECT_EQ (e.plugin->initInfo.blockSizeSamples, 256);

    e.edit->restartPlayback();
    // A recompile that keeps the plug-in takes the other path: numInitialiseWithoutStopping rises
    // and numInitialise does not.
    EXPECT_EQ (e.plugin->numInitialise, 1);
    EXPECT_EQ (e.plugin->numInitialiseWithoutStopping, 1);
    EXPECT_EQ (e.plugin->numDeinitialise, 0);

    // Taken off the track: the retired plan still holds it until it is destroyed.
    e.plugin->deleteFromParent();
    transport.ensureContextAllocated (true);
    EXPECT_EQ (e.plugin->numDeinitialise, 0);
    // Passing true releases the plan at once instead of waiting for the context's own watch.
    transport.getCurrentPlaybackContext()->releaseRetiredPlans (true);
    EXPECT_EQ (e.plugin->numDeinitialise, 1);
    EXPECT_EQ (e.plugin->getNumPlanUses(), 0);

    // Back in: initialised afresh, then freed with the context.
    e.track->getPluginList().insertPlugin (e.plugin, 0);
    transport.ensureContextAllocated (true);
    EXPECT_EQ (e.plugin->numInitialise, 2);
    transport.freePlaybackContext();
    EXPECT_FALSE (transport.isPlayContextActive());
    // Two initialise calls are matched by two deinitialise calls.
    EXPECT_EQ (e.plugin->numDeinitialise, 2);
}

TEST (PlaybackLifecycle, RetiredPlansAreReleasedOnTheirOwnAndTheWatchStopsWhenNoneWait)
{
    LifecycleEdit e;
    auto& transport = e.edit->getTransport();
    transport.ensureContextAllocated();
    // The same context outlives the forced recompile below, so this pointer stays good for the
    // whole test.
    auto* context = transport.getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    ASSERT_TRUE (waitFor ([context] { return ! context->isWatchingRetiredPlans(); }))
        << "with nothing retired the context wakes for nothing";

    // A recompile without the plug-in retires the plan that held it; the watch releases it
    // after its delay, then stops.
    e.plugin->deleteFromParent();
    transport.ensureContextAllocated (true);
    EXPECT_TRUE (context->isWatchingRetiredPlans());
    EXPECT_EQ (e.plugin->numDeinitialise, 0);
    ASSERT_TRUE (waitFor ([&e] { return e.plugin->numDeinitialise == 1; }));
    EXPECT_TRUE (waitFor ([context] { return ! context->isWatchingRetiredPlans(); }));
    EXPECT_EQ (context->getNumRetiredPlansWaiting(), 0);
}

TEST (PlaybackLifecycle, StructuralChangesCoalesceIntoOneRecompileAndInhibitorsHoldItBack)
{
    LifecycleEdit e;
    auto& transport = e.edit->getTransport();
    transport.ensureContextAllocated();
    const int compiles = transport.getNumPlanCompiles();

    e.edit->insertNewAudioTrack();
    e.edit->insertNewAudioTrack();
    e.track->getOutput().setOutputByName ("waveout_0");
    EXPECT_TRUE (waitFor ([&] { return transport.getNumPlanCompiles() > compiles; }));
    // Waiting for the count to rise would miss a second compile arriving just after; the extra
    // pumping gives it time to show.
    pumpMessages (50);
    EXPECT_EQ (transport.getNumPlanCompiles(), compiles + 1);

    {
        TransportControl::ReallocationInhibitor outer (transport);
        {
            // Inhibitors nest: when the inner one ends, the outer must still hold the recompile
            // back.
            TransportControl::ReallocationInhibitor inner (transport);
            e.edit->insertNewAudioTrack();
            pumpMessages (50);
        }
        e.edit->insertNewAudioTrack();
        pumpMessages (50);
        EXPECT_EQ (transport.getNumPlanCompiles(), compiles + 1);
    }
    EXPECT_TRUE (waitFor ([&] { return transport.getNumPlanCompiles() == compiles + 2; }));
    pumpMessages (50);
    EXPECT_EQ (transport.getNumPlanCompiles(), compiles + 2);
    // Five tracks exist by now: one from LifecycleEdit, two from the first batch and two added
    // under the inhibitors.
    EXPECT_EQ (transport.getCurrentPlaybackContext()->getLatestPlan()->getNumSteps(), 5);

    // A forced allocation compiles at once and clears the pending one.
    e.edit->insertNewAudioTrack();
    transport.ensureContextAllocated (true);
    pumpMessages (50);
    // One more, not two: the insert above had asked for a recompile of its own, and the forced one
    // covers it.
    EXPECT_EQ (transport.getNumPlanCompiles(), compiles + 3);
}

TEST (PlaybackLifecycle, OfflineRenderSuspendsTheLiveContextAndPrivateEditsNeverGetOne)
{
    LifecycleEdit e;
    auto& transport = e.edit->getTransport();
    transport.ensureContextAllocated();
    {
        // The renderer takes the live context down when it is built and lets it come back when it
        // goes, so the scope marks the length of the render.
        OfflineRenderer renderer (*e.edit, renderOptions (0.1));
        EXPECT_FALSE (transport.isPlayContextActive());
        transport.ensureContextAllocated(); // waits for the render to end
        EXPECT_FALSE (transport.isPlayContextActive());
        EXPECT_EQ (e.plugin->numInitialise, 2); // initialised for the render after the live plan went
        EXPECT_TRUE (e.plugin->initInfo.sampleRate == 44100.0);
    }
    EXPECT_TRUE (transport.isPlayContextActive());
    // Live plan, render, live plan again: three initialise calls in all.
    EXPECT_EQ (e.plugin->numInitialise, 3);

    Edit::Options options { e.t.engine };
    options.role = Edit::EditRole::forRendering;
    auto privateEdit = Edit::createEdit (options);
    privateEdit->getTransport().ensureContextAllocated (true);
    EXPECT_FALSE (privateEdit->getTransport().isPlayContextActive());
}

TEST (PlaybackLifecycle, MidiListsAndLiveQueuesKeepToTheirCapacity)
{
    MidiMessageArray list;
    list.reserve (4);
    const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    // Times run backwards, 0.04, 0.03, 0.02, 0.01 for IDs 0 to 3, so after sorting ID 3 has to
    // come first.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (list.addMidiMessage (on, 0.01 * (4 - i), (std::uint32_t) i));
    EXPECT_FALSE (list.hasOverflowed());
    // A full list refuses the event rather than growing, and remembers that it did until clear().
    EXPECT_FALSE (list.addMidiMessage (on, 0.0));
    EXPECT_TRUE (list.hasOverflowed());
    list.sortByTime();
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE (list.getTime (i - 1), list.getTime (i));
    EXPECT_EQ (list.getSourceID (0), 3u);
    list.remove (0);
    EXPECT_EQ (list.size(), 3);
    list.clear();
    EXPECT_TRUE (list.isEmpty());
    EXPECT_FALSE (list.hasOverflowed());

    struct Capacity
    {
        int request, expected;
    };
    // The expected values match n + n / 2 + 8 rounded down to a multiple of 8: 100 gives 158, then
    // 152. A million gives what 65536 would, and zero or less gives 0.
    for (const auto& c : { Capacity { 0, 0 }, Capacity { 1, 8 }, Capacity { 100, 152 }, Capacity { 1000, 1504 },
                           Capacity { 1000000, 98312 }, Capacity { -5, 0 } })
        EXPECT_EQ (MidiMessageArray::capacityForOutputRequest (c.request), c.expected) << c.request;

    LiveMidiQueue queue;
    int accepted = 0;
    for (int i = 0; i < LiveMidiQueue::capacity + 10; ++i)
        accepted += queue.push (on.getRawData(), on.getRawDataSize(), 0) ? 1 : 0;
    EXPECT_EQ (accepted, LiveMidiQueue::capacity);
    EXPECT_EQ (queue.getNumDropped(), 10u);
    const std::uint8_t tooLong[17] {};
    EXPECT_FALSE (queue.push (tooLong, 17, 0));

    MidiMessageArray drained;
    // Needs room for a full queue, because a list that runs out turns events away.
    drained.reserve (2048);
    queue.drainInto (drained);
    EXPECT_EQ (drained.size(), LiveMidiQueue::capacity);
    EXPECT_TRUE (queue.push (on.getRawData(), on.getRawDataSize(), 7)); // room again
}

} // namespace playbackLifecycleTest
