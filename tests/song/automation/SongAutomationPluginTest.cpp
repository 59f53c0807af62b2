// The song automation plug-in on its engine track: plans change hands without the audio thread
// freeing anything, a disabled plug-in still reports the plan it read, audio and MIDI pass through
// untouched, and it plays 500 entries per block without heap calls or locks; swapping plans
// thousands of times during live playback is clean.

#include "audio/OwnPluginTestSupport.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"
#include "song/automation/SongAutomationPlugin.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace songAutomationPluginTest
{

using namespace orvel;
using namespace orvel::song;
using namespace orvel::engine::test;

namespace
{
// Holds one normalised value (0..1) over the envelope's whole length. Both points are steps, so
// nothing is interpolated between them.
AutomationEnvelope flat (double start, double length, float value)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    e.points = { { 0.0, value, AutomationPoint::step }, { length, value, AutomationPoint::step } };
    e.sanitise();
    return e;
}

/** A plan of n entries over 0..100, each writing into its own cell of `sink`. */
std::shared_ptr<ParameterRuntimePlan> makePlan (int n, std::vector<std::atomic<float>>& sink, float value)
{
    // The entries differ in their addresses and cells but share the same envelopes, so one cell is
    // enough to tell what a block wrote.
    auto plan = std::make_shared<ParameterRuntimePlan>();
    for (int i = 0; i < n; ++i)
    {
        ParameterDescriptor d;
        d.address = { juce::Uuid(), "p" + juce::String (i), juce::Uuid::null() };
        // Envelope values are normalised and go through this range: 0.75 reaches the sink as 75.
        d.range = { 0.0f, 100.0f };
        auto binding = std::make_shared<ParameterBinding> (d);
        // Wraps around when there are more entries than cells, so `sink` must not be empty. The
        // setter keeps this raw pointer, so the vector has to outlive the last block that plays
        // the plan.
        auto* cell = &sink[(size_t) i % sink.size()];
        // The cells are atomic because in the live playback test the setter runs while the test
        // thread goes on working.
        binding->runtimeSetter = [cell] (float v) { cell->store (v); };
        ParameterRuntimePlan::Entry e;
        e.binding = binding;
        // Already in plain units, unlike the envelope values: it arrives in the cell as 10.
        e.baseValue = 10.0f;
        // Beats 0 to 2 play 0.9 (90 in the cell), beats 2 to 4 are a gap at the base value, and
        // `value` plays from beat 4 to 1004. The later envelope is listed first, so the result
        // must not depend on list order.
        e.songEnvelopes = { flat (4.0, 1000.0, value), flat (0.0, 2.0, 0.9f) };
        plan->entries.push_back (std::move (e));
    }
    return plan;
}

// An edit at 120 BPM with the automation plug-in at the head of one track. No transport runs
// unless a test starts it: block() calls the plug-in directly on the test's thread, so a test
// decides exactly when a plan is read.
struct AutomatedTrack
{
    AutomatedTrack()
    {
        edit->getTempoSequence().setStartBpm (120.0);
        track = edit->insertNewAudioTrack();
        automation = insertAtStart<SongAutomationPlugin> (*edit, *track, SongAutomationPlugin::xmlTypeName);
    }

    /** One block as the engine runs it, starting at a song beat. */
    void block (double beat)
    {
        // Just the time range and sample count are filled in, which is what the plug-in needs to
        // find its song beat. Beat 5 at 120 BPM becomes 2.5 s, and the plug-in has to convert it
        // back.
        engine::PluginRenderContext rc;
        rc.editTimeStart = edit->getTempoSequence().toTime (beat);
        // 0.001 s is 0.002 beats at 120 BPM, so a block started inside an envelope in these tests
        // does not reach its end.
        rc.editTimeEnd = rc.editTimeStart + 0.001;
        rc.bufferNumSamples = 64;
        automation->applyToBuffer (rc);
    }

    // Members are destroyed in reverse order: the plug-in reference goes first, then the edit, and
    // the engine they depend on last.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    engine::AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<SongAutomationPlugin> automation;
};
} // namespace

// Follows three plans through weak pointers: a replaced plan stays alive while it is the last one
// a block read, and goes at the first collection after a block has read a newer one.
TEST (SongAutomationPlugin, ReplacedPlansAreFreedOnTheMessageThreadOnceNoBlockReadsThem)
{
    AutomatedTrack a;
    ASSERT_NE (a.automation, nullptr);
    EXPECT_EQ (a.automation->getPlanInUse(), nullptr);

    std::vector<std::atomic<float>> sink (1);
    // All three have the same content, so the checks can tell them apart by identity alone.
    auto p1 = makePlan (1, sink, 0.5f), p2 = makePlan (1, sink, 0.5f), p3 = makePlan (1, sink, 0.5f);
    // The shared pointers are moved away below. These raw copies serve for comparing addresses and
    // are not dereferenced.
    const auto* raw1 = p1.get();
    const auto* raw3 = p3.get();
    std::weak_ptr<ParameterRuntimePlan> w1 = p1, w2 = p2, w3 = p3;

    // Moving hands over the test's own reference. With a copy left here the weak pointer could not
    // expire, whatever the plug-in released.
    a.automation->setPlan (std::move (p1));
    a.block (0.0);
    EXPECT_EQ (a.automation->getPlanInUse(), raw1);
    a.automation->setPlan (std::move (p2));
    // No block runs between these two calls, so p2 is replaced without having been read and need
    // not be retired.
    a.automation->setPlan (std::move (p3));

    // The plan the last block read is kept; the one no block ever read is gone already.
    EXPECT_FALSE (w1.expired());
    EXPECT_TRUE (w2.expired());
    EXPECT_EQ (a.automation->getNumRetiredPlans(), 1);
    // No block has run since p1 was read, so it still counts as in use and this collection must
    // leave it alone.
    a.automation->collectRetired();
    EXPECT_FALSE (w1.expired());

    // One block with the newest plan, one release: only the current plan is left.
    a.block (1.0);
    EXPECT_EQ (a.automation->getPlanInUse(), raw3);
    // The block above moved the plan in use on to p3, which is what allows p1 to go now.
    a.automation->collectRetired();
    EXPECT_TRUE (w1.expired());
    EXPECT_FALSE (w3.expired());
    EXPECT_EQ (a.automation->getNumRetiredPlans(), 0);
    EXPECT_EQ (a.automation->getPlan().get(), raw3);
}

TEST (SongAutomationPlugin, DisabledItWritesNothingButStillRecordsThePlanInUse)
{
    AutomatedTrack a;
    std::vector<std::atomic<float>> sink (1);
    // Outside the 0..100 range, so no entry of the plan can produce it: finding it again proves
    // that nothing was written.
    sink[0] = -1.0f;
    auto plan = makePlan (1, sink, 0.25f);
    // Passed as a copy, because the test compares its own pointer with the plan in use below.
    a.automation->setPlan (plan);

    a.block (5.0);
    EXPECT_EQ (a.automation->getPlanInUse(), plan.get());
    EXPECT_EQ (sink[0].load(), -1.0f);

    // Enabled, the block's start converts to its song beat through the tempo map.
    a.automation->enabled = true;
    // Beat 5 lies in the envelope from beat 4, so 0.25 of 0..100 gives 25. Beat 1 then lies in the
    // 0.9 envelope and gives 90, and beat 3 falls in the gap.
    a.block (5.0);
    EXPECT_NEAR (sink[0].load(), 25.0f, 1.0e-3f);
    a.block (1.0);
    EXPECT_NEAR (sink[0].load(), 90.0f, 1.0e-3f);
    a.block (3.0);
    EXPECT_NEAR (sink[0].load(), 10.0f, 1.0e-3f) << "between envelopes the base value";

    // A null plan installs the empty one: blocks do nothing.
    a.automation->setPlan (nullptr);
    // Puts the marker back, since the cell still holds 10 from the block at beat 3.
    sink[0] = -1.0f;
    a.block (5.0);
    EXPECT_EQ (sink[0].load(), -1.0f);
    EXPECT_TRUE (a.automation->getPlan()->entries.empty());
}

TEST (SongAutomationPlugin, FiveHundredEntriesPlayInABlockWithoutHeapCallsOrLocks)
{
    AutomatedTrack a;
    std::vector<std::atomic<float>> sink (500);
    a.automation->setPlan (makePlan (500, sink, 0.75f));
    a.automation->enabled = true;
    a.block (0.0); // the tempo snapshot and the plan are in place before measuring

    orvel::test::ScopedRealtimeCheck check;
    // 64 blocks from beat 0 to 15.75, crossing the first envelope, the gap and the second
    // envelope, so each kind of lookup is measured.
    for (double beat = 0.0; beat < 16.0; beat += 0.25)
        a.block (beat);
    // Ends the counting before the expectations, so that what the test framework does is not
    // counted as the plug-in's.
    check.stop();

    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.frees(), 0u);
    EXPECT_EQ (check.locks(), 0u);
    // Entry 499 is the last in the plan and has a cell to itself, so its 75 shows that the blocks
    // got through the whole list.
    EXPECT_NEAR (sink[499].load(), 75.0f, 1.0e-3f);
}

TEST (SongAutomationPlugin, AudioAndMidiPassThroughBitIdentical)
{
    struct Result
    {
        juce::AudioBuffer<float> audio;
        int messages = 0;
    };
    // Builds a separate engine and edit for each run, so the two renders share no state and differ
    // just in the automation plug-in.
    auto render = [] (bool withAutomation)
    {
        orvel::test::OwnPluginTestEngine t;
        auto edit = t.newEdit();
        auto* track = edit->insertNewAudioTrack();
        // Each insertion goes to the front, so the chain ends up in reverse order of these calls:
        // source, MIDI burst, automation, probe. The probe therefore counts messages after they
        // have passed the automation plug-in.
        auto probe = insertAtStart<orvel::test::ProbePlugin> (*edit, *track, orvel::test::ProbePlugin::xmlTypeName);
        std::vector<std::atomic<float>> sink (4);
        juce::ReferenceCountedObjectPtr<SongAutomationPlugin> automation;
        if (withAutomation)
        {
            automation = insertAtStart<SongAutomationPlugin> (*edit, *track, SongAutomationPlugin::xmlTypeName);
            automation->setPlan (makePlan (4, sink, 0.5f));
            automation->enabled = true;
        }
        auto burst = insertAtStart<orvel::test::MidiBurstPlugin> (*edit, *track, orvel::test::MidiBurstPlugin::xmlTypeName);
        burst->perBlock = 3;
        auto source = insertAtStart<orvel::test::StereoSourcePlugin> (*edit, *track, orvel::test::StereoSourcePlugin::xmlTypeName);
        source->left = 0.3f;
        source->right = -0.2f;
        Result r;
        r.audio = engine::OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5, 44100.0, 64));
        r.messages = probe->totalMessages;
        if (withAutomation)
        {
            // The render ends within the first two beats, where the 0.9 envelope plays. That is
            // why 90 is expected and not 50 from the 0.5 passed to makePlan.
            EXPECT_NEAR (sink[0].load(), 90.0f, 1.0e-3f) << "the plan played";
        }
        return r;
    };

    const auto plain = render (false);
    const auto automated = render (true);
    ASSERT_EQ (plain.audio.getNumSamples(), automated.audio.getNumSamples());
    // Two silent renders would also be identical, so the 0.3 source has to be heard first.
    EXPECT_GT (plain.audio.getMagnitude (0, plain.audio.getNumSamples()), 0.1f);
    // Compares bytes, not values with a tolerance: even a change of sign on a zero sample would
    // fail. The equal lengths asserted above keep the comparison inside both buffers.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (plain.audio.getReadPointer (ch), automated.audio.getReadPointer (ch),
                                   sizeof (float) * (size_t) plain.audio.getNumSamples()));
    EXPECT_GT (plain.messages, 0);
    EXPECT_EQ (plain.messages, automated.messages);
}

// Swaps plans on the test's thread while an audio device plays, collecting after each swap, so the
// retired list has to stay at one plan or none throughout.
TEST (SongAutomationPlugin, TenThousandPlanSwapsDuringLivePlaybackLeaveOnlyTheCurrentPlan)
{
    AutomatedTrack a;
    auto source = insertAtStart<orvel::test::StereoSourcePlugin> (*a.edit, *a.track, orvel::test::StereoSourcePlugin::xmlTypeName);
    source->left = 0.1f;
    a.automation->enabled = true;

    auto& devices = a.t.engine.getDeviceManager().getAudioDeviceManager();
    // JUCE returns an error text here, so an empty string means that the device with two outputs
    // opened.
    ASSERT_TRUE (devices.initialise (0, 2, nullptr, false).isEmpty());
    a.edit->getTransport().ensureContextAllocated();
    a.edit->getTransport().play();

    std::vector<std::atomic<float>> sink (8);
    std::weak_ptr<ParameterRuntimePlan> oldest;
    for (int i = 0; i < 10000; ++i)
    {
        auto plan = makePlan (8, sink, (float) (i % 100) / 100.0f);
        if (i == 0)
            oldest = plan;
        a.automation->setPlan (std::move (plan));
        a.automation->collectRetired();
        EXPECT_LE (a.automation->getNumRetiredPlans(), 1) << "at most the plan a block still reads";
        // True ten times, at 999, 1999 and so on up to 9999. The last swap is among them, so the
        // final plan has been read before playback stops, and the checks after the loop rely on
        // that.
        if (i % 1000 == 999)
        {
            // Let the device read the newest plan now and then.
            const auto* newest = a.automation->getPlan().get();
            // No swap happens during the wait, so the plug-in keeps the plan behind this pointer
            // alive.
            ASSERT_TRUE (waitFor ([&] { return a.automation->getPlanInUse() == newest; }, 10000));
        }
    }

    // Stop, free the context, then close the device: after that no block reads a plan, and the
    // last collection and the pointers are compared at rest.
    a.edit->getTransport().stop();
    a.edit->getTransport().freePlaybackContext();
    devices.closeAudioDevice();
    a.automation->collectRetired();
    EXPECT_TRUE (oldest.expired());
    EXPECT_EQ (a.automation->getNumRetiredPlans(), 0);
    EXPECT_EQ (a.automation->getPlanInUse(), a.automation->getPlan().get());
}

} // namespace songAutomationPluginTest
