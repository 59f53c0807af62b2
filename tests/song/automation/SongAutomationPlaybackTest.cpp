// Song automation playback through the bridge, with the tests standing in for the song
// controller: preparation runs once per change of its inputs on the worker and late results are
// dropped; beginPlayback installs once per signature, refuses clip lanes on shared controls and
// builds entries from clips (muted and live ones excluded, loops repeated, captured values held);
// live overrides are heard; shutdown does not wait for ever on a render that ignores its flag.

#include "song/automation/SongPlaybackTestSupport.h"

#include "song/automation/SongAutomationPlugin.h"

#include "support/PostedMessages.h"

#include <atomic>
#include <chrono>

namespace orvel::test::songPlayback
{

namespace
{
/** A stand-in render: counts its calls, tells what it was given and returns a one-stream map
    named by the call. A gate holds it until opened; it may or may not heed its cancel flag. */
struct FakeRender
{
    // Held by shared pointer and captured by value in the render, because a render that shutdown
    // has left behind can still be running when the test goes on. The counters are atomic because
    // the worker writes them while the test reads them.
    struct Shared
    {
        std::atomic<int> calls { 0 };
        std::atomic<int> returned { 0 };
        std::atomic<std::uint64_t> seed { 0 };
        std::atomic<bool> heedsCancel { true };
        juce::WaitableEvent started, gate { true }; // the gate is manual-reset and starts open
        Shared() { gate.signal(); }
    };

    PreparationRender make() const
    {
        return [s = shared] (const juce::ValueTree&, const std::vector<ParameterAddress>&, const std::vector<SongAutomationLane>&,
                             std::uint64_t seed, const std::shared_ptr<std::atomic<bool>>& cancel, const SongTempoPointMap&, double,
                             DeterministicControlStreams& result) -> juce::String
        {
            // Taken once and kept in a local, so the stream is named after this call even if
            // another render starts while this one is held at the gate.
            const int call = ++s->calls;
            s->seed = seed;
            s->started.signal();
            // Waits in slices of 5 ms so that the cancel flag is looked at between them. When
            // heedsCancel is false, only opening the gate ends the loop.
            while (! s->gate.wait (5))
                if (s->heedsCancel && cancel->load())
                    break;
            // A cancelled call also fills its result and returns without an error. Dropping the
            // streams of an outdated render is therefore left entirely to the bridge, which is
            // what the tests check.
            auto stream = std::make_shared<DeterministicControlStream>();
            stream->samples = { { 0.0, 0.0f } };
            result["call" + juce::String (call)] = stream;
            ++s->returned;
            return {};
        };
    }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

struct Preparation : SongPlaybackTest
{
    Preparation()
    {
        bridge.onPreparationFinished = [this] { ++finished; };
        addClip (*tone, 0.0, 8.0, 8.0);
    }
};
} // namespace

TEST_F (Preparation, WithoutModulationRoutesNothingIsRenderedAndPlaybackInstallsAtOnce)
{
    bridge.refresh();
    // A song lane alone needs no control streams. The call can therefore return with the plan
    // already installed, and the pool, which is created only for a job, must still be null.
    document.automationLanes.push_back (lane (volumeAddress(), { ramp (0.0, 8.0, 0.2f, 0.8f) }));
    EXPECT_EQ (bridge.beginPlayback (document), "");
    EXPECT_FALSE (bridge.isPreparing());
    EXPECT_EQ (impl().preparationPool, nullptr) << "no job, no worker";
    ASSERT_EQ (impl().installedPlans.size(), 1u);
    EXPECT_EQ (impl().installedPlans.front()->entries.size(), 1u);
    EXPECT_TRUE (impl().automationPlugins.front()->enabled.load());
}

TEST_F (Preparation, UnchangedInputsRenderOnceAndPlaybackWaitsForTheResult)
{
    addModulationRoute();
    bridge.refresh();
    FakeRender fake;
    // Closed before the first call, so the job cannot finish between the two beginPlayback calls
    // and the second one is sure to meet a preparation that is still running.
    fake.shared->gate.reset();
    impl().render = fake.make();

    EXPECT_EQ (bridge.beginPlayback (document), "Preparing song automation");
    EXPECT_TRUE (bridge.isPreparing());
    EXPECT_EQ (bridge.beginPlayback (document), "Preparing song automation") << "the same inputs start nothing new";
    fake.shared->gate.signal();
    ASSERT_TRUE (waitForPreparation());
    EXPECT_FALSE (bridge.isPreparing());
    EXPECT_EQ (impl().controlStreams.count ("call1"), 1u);
    EXPECT_EQ (bridge.beginPlayback (document), "");

    // Pumping the messages gives a completion posted by mistake the chance to arrive before the
    // counts are checked.
    bridge.prepare (document);
    pumpPostedMessages();
    EXPECT_EQ (fake.shared->calls.load(), 1) << "unchanged inputs never render twice";
    EXPECT_EQ (finished, 1);

    document.tempo = 90.0;
    bridge.prepare (document);
    ASSERT_TRUE (engine::test::waitFor ([&] { return finished == 2; }, 20000));
    EXPECT_EQ (fake.shared->calls.load(), 2);
    EXPECT_EQ (impl().controlStreams.count ("call2"), 1u);
}

TEST_F (Preparation, AResultOfAnOlderGenerationOrArrivingAfterShutdownIsDropped)
{
    addModulationRoute();
    bridge.refresh();
    FakeRender fake;
    fake.shared->gate.reset();
    fake.shared->heedsCancel = false; // the first job runs on to its end after its inputs changed
    impl().render = fake.make();

    bridge.prepare (document);
    // The first job must be inside its render before the inputs change. Otherwise it might be
    // dropped before it starts, and the name call1 would go to the current generation.
    ASSERT_TRUE (fake.shared->started.wait (20000));
    document.tempo = 100.0;
    bridge.prepare (document);
    // The gate is manual-reset, so opening it once lets both the outdated render and the one
    // queued after it through.
    fake.shared->gate.signal();
    ASSERT_TRUE (waitForPreparation());
    pumpPostedMessages();
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (impl().controlStreams.count ("call1"), 0u) << "the older generation's streams never arrive";
    EXPECT_EQ (impl().controlStreams.count ("call2"), 1u);

    // A render that heeds its flag ends at shutdown; its result is not delivered.
    fake.shared->gate.reset();
    fake.shared->heedsCancel = true;
    document.tempo = 110.0;
    bridge.prepare (document);
    // Waits on the counter and not on started: that event resets itself on a wait, and the second
    // render's signal was never taken, so a wait on it would return at once, perhaps before the
    // third render runs.
    ASSERT_TRUE (engine::test::waitFor ([&] { return fake.shared->calls.load() == 3; }, 20000));
    // Shutdown waits for a render that heeds its flag, which is why returned can be checked
    // straight afterwards without another wait.
    bridge.shutdown();
    EXPECT_EQ (fake.shared->returned.load(), 3);
    pumpPostedMessages();
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (bridge.isPreparing());
}

TEST_F (Preparation, TheSeedIsTheProjectsUnlessItIsZeroThenTheDocumentIdsHash)
{
    addModulationRoute();
    // A fixed id makes the hash in the second case a constant. With a random id the fallback seed
    // would change from run to run.
    document.id = juce::Uuid ("0123456789abcdef0123456789abcdef");
    struct Case
    {
        std::uint64_t projectSeed, expected;
    };
    for (const auto& c : { Case { 42, 42 }, Case { 0, 8635982080841078604ull } })
    {
        SCOPED_TRACE (c.projectSeed);
        project->setRandomSeed (c.projectSeed);
        bridge.refresh();
        // A new fake for each case starts with its seed at 0, so a value left over from the case
        // before cannot satisfy the check.
        FakeRender fake;
        impl().render = fake.make();
        finished = 0;
        bridge.prepare (document);
        ASSERT_TRUE (waitForPreparation());
        EXPECT_EQ (fake.shared->seed.load(), c.expected);
    }
}

TEST_F (Preparation, RendersWithTheSameSeedAgreeAndOtherSeedsDiffer)
{
    addModulationRoute();
    // No fake is set here, so this goes through the bridge's own render, and the streams it leaves
    // in controlStreams are what is compared.
    const auto renderWith = [this] (std::uint64_t seed)
    {
        project->setRandomSeed (seed);
        bridge.refresh(); // forgets the last snapshot, so the same inputs render again
        finished = 0;
        bridge.prepare (document);
        EXPECT_TRUE (waitForPreparation());
        EXPECT_EQ (bridge.getPreparationError(), "");
        const auto key = ParameterAddress { tone->getId(), "gain", juce::Uuid::null() }.toKey();
        const auto stream = impl().controlStreams.find (key);
        // A missing stream gives an empty list instead of a crash; the size checks below then fail
        // before anything is indexed.
        return stream != impl().controlStreams.end() ? stream->second->samples : std::vector<DeterministicControlStream::Sample> {};
    };
    const auto hashed = renderWith (0);
    const auto fortyTwo = renderWith (42);
    const auto again = renderWith (42);
    ASSERT_GT (fortyTwo.size(), 10u);
    ASSERT_EQ (again.size(), fortyTwo.size());
    ASSERT_EQ (hashed.size(), fortyTwo.size());
    // The same seed must agree sample for sample. For the other seed more than half must differ,
    // not all, because two independent sequences can meet at single samples.
    int differing = 0;
    for (size_t i = 0; i < fortyTwo.size(); ++i)
    {
        EXPECT_EQ (again[i].value, fortyTwo[i].value) << i;
        differing += hashed[i].value != fortyTwo[i].value ? 1 : 0;
    }
    EXPECT_GT (differing, (int) fortyTwo.size() / 2);
}

TEST_F (Preparation, ShutdownLeavesARenderThatIgnoresItsFlagAfterABoundedWait)
{
    addModulationRoute();
    bridge.refresh();
    FakeRender fake;
    fake.shared->gate.reset();
    fake.shared->heedsCancel = false;
    impl().render = fake.make();
    bridge.prepare (document);
    ASSERT_TRUE (fake.shared->started.wait (20000));

    // Counted before and after, so that lines already logged do not matter: the difference must be
    // exactly one message for this shutdown.
    const auto errorsBefore = logCount ("the preparation did not stop within");
    const auto start = std::chrono::steady_clock::now();
    bridge.shutdown();
    const auto waited = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // Waits its bound, then returns; half a second covers scheduling on a loaded machine (or under
    // a sanitizer) and still catches a bound twice as loose.
    const double bound = song::SongParameterBridge::Impl::shutdownWaitMs / 1000.0;
    // The lower limit allows 5 percent for timer granularity. Together with the check that nothing
    // has returned yet, it shows that shutdown waited out its bound and then left a render that
    // was still running.
    EXPECT_GE (waited, bound * 0.95) << "waits for the render before leaving it";
    EXPECT_LT (waited, bound + 0.5) << "returns after its bound, not when the render ends";
    EXPECT_EQ (fake.shared->returned.load(), 0);
    EXPECT_EQ (logCount ("the preparation did not stop within") - errorsBefore, 1);

    // Lets the abandoned worker end before the test does. Its result arrives after shutdown, so
    // the pumped messages must not raise finished.
    fake.shared->gate.signal();
    ASSERT_TRUE (engine::test::waitFor ([&] { return fake.shared->returned.load() == 1; }, 20000));
    pumpPostedMessages();
    EXPECT_EQ (finished, 0);
    bridge.shutdown();
    EXPECT_TRUE (registry.getBindings().empty());
}

TEST_F (Preparation, AHundredChangesWhilePlayingEndInOneCurrentInstallation)
{
    addModulationRoute();
    bridge.refresh();
    document.automationLanes.push_back (lane (volumeAddress(), { ramp (0.0, 8.0, 0.2f, 0.8f) }));
    // beginPlayback does not block; it reports that it is preparing, and the caller asks again
    // once the job is done. A job that never ends fails the assertion and leaves the loop.
    while (bridge.beginPlayback (document) == "Preparing song automation")
        ASSERT_TRUE (engine::test::waitFor ([&] { return ! bridge.isPreparing(); }, 20000));
    ASSERT_EQ (bridge.beginPlayback (document), "");

    for (int i = 0; i < 100; ++i)
    {
        // Each tempo, 100 to 199, is a new set of inputs, so each call makes the one before it
        // outdated. Pumping on every tenth change lets completions arrive in between as well as
        // pile up.
        document.tempo = 100.0 + i;
        bridge.prepare (document);
        if (i % 10 == 0)
            pumpPostedMessages();
    }
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! bridge.isPreparing(); }, 60000));
    EXPECT_EQ (bridge.getPreparationError(), "");
    EXPECT_EQ (bridge.beginPlayback (document), "");
    // The last change set 100 + 99 = 199; a lower number would mean that an outdated generation
    // was installed.
    EXPECT_EQ (impl().lastTempo, 199.0);
    bridge.shutdown();
    bridge.shutdown();
}

// beginPlayback ---------------------------------------------------------------------------------

TEST_F (SongPlaybackTest, TheSameDocumentTwiceInstallsOnce)
{
    bridge.refresh();
    document.automationLanes.push_back (lane (volumeAddress(), { ramp (0.0, 8.0, 0.2f, 0.8f) }));
    ASSERT_EQ (bridge.beginPlayback (document), "");
    ASSERT_EQ (impl().automationPlugins.size(), 1u);
    // Compared by identity below: a plan rebuilt with equal content would still count as a second
    // installation.
    const auto plan = impl().automationPlugins.front()->getPlan();
    const auto plugins = impl().automationPlugins;

    EXPECT_EQ (bridge.beginPlayback (document), "");
    EXPECT_EQ (impl().automationPlugins.front()->getPlan(), plan) << "nothing reinstalled";
    EXPECT_EQ (impl().automationPlugins, plugins);
    EXPECT_EQ (impl().automationPlugins.front()->getNumRetiredPlans(), 0);
    EXPECT_TRUE (edit().isAutomationReadEnabled());

    // Changes a single point inside an existing envelope. The signature has to cover point values;
    // one made from the number of lanes or points would miss this edit.
    document.automationLanes.front().envelopes.front().points.back().value = 0.5f;
    EXPECT_EQ (bridge.beginPlayback (document), "");
    EXPECT_NE (impl().automationPlugins.front()->getPlan(), plan) << "a change rebuilds";
}

TEST_F (SongPlaybackTest, AClipLaneOnASharedMixerControlIsRefused)
{
    bridge.refresh();
    const auto clip = addClip (*tone, 0.0, 8.0, 8.0);
    auto address = volumeAddress();
    // The occurrence id ties the lane to this one clip, while the volume is shared by whatever
    // plays through the same mixer control. That combination is what beginPlayback refuses.
    address.occurrenceId = clip;
    document.automationLanes.push_back (lane (address, { ramp (0.0, 8.0, 0.2f, 0.8f) }));
    EXPECT_EQ (bridge.beginPlayback (document), "Shared mixer and mastering parameters require a song automation lane");
    EXPECT_TRUE (impl().automationPlugins.empty());
    // A refused document must not leave its signature behind, or the next call would take it for
    // installed and return no error.
    EXPECT_TRUE (impl().appliedSignature.isEmpty());
    EXPECT_EQ (bridge.beginPlayback (document), "Shared mixer and mastering parameters require a song automation lane")
        << "the next call checks again";
}

/** The song automation plug-in's type name taken, before the own types register, by a type that
    makes a tone plug-in instead. */
struct ForeignAutomationType : SongPlaybackTest
{
    struct Impostor : engine::PluginManager::BuiltInTypeBase
    {
        Impostor() : BuiltInTypeBase (SongAutomationPlugin::xmlTypeName) {}
        // Creating a plug-in under this type name succeeds but yields another class, so the bridge
        // has to check the class of what it gets and cannot rely on the name.
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new PlaybackTonePlugin (info); }
    };

    ForeignAutomationType()
        : SongPlaybackTest ([] (engine::PluginManager& m) { ASSERT_TRUE (m.addBuiltInType (std::make_unique<Impostor>())); })
    {
    }
};

TEST_F (ForeignAutomationType, APlugInOfAnotherClassIsAnInvalidBoundaryAndIsNotInserted)
{
    bridge.refresh();
    document.automationLanes.push_back (lane (volumeAddress(), { ramp (0.0, 8.0, 0.2f, 0.8f) }));
    // The state is taken before the failing call, because a failure must leave both the track's
    // plug-in list and the automation read setting as they were.
    const bool readBefore = edit().isAutomationReadEnabled();
    const int pluginsBefore = tone->getTrack()->getPluginList().size();

    EXPECT_EQ (bridge.beginPlayback (document), "Invalid song parameter playback boundary");
    EXPECT_EQ (tone->getTrack()->getPluginList().size(), pluginsBefore);
    EXPECT_TRUE (impl().automationPlugins.empty());
    EXPECT_TRUE (impl().appliedSignature.isEmpty());
    EXPECT_EQ (edit().isAutomationReadEnabled(), readBefore);
    EXPECT_EQ (bridge.beginPlayback (document), "Invalid song parameter playback boundary") << "the next call tries again";
}

TEST_F (SongPlaybackTest, MutedAndLiveClipsGiveNoEntries)
{
    bridge.refresh();
    const ParameterAddress gain { tone->getId(), "gain", juce::Uuid::null() };
    const auto binding = registry.findBinding (gain);
    ASSERT_NE (binding, nullptr);
    struct Case
    {
        const char* name;
        bool muted, live;
        size_t entries;
    };
    for (const auto& c : { Case { "playing", false, false, 1 }, Case { "muted", true, false, 0 }, Case { "live", false, true, 0 } })
    {
        SCOPED_TRACE (c.name);
        // Clears the clip, recipe and lanes of the case before; otherwise front() below would
        // still mean the first case's objects.
        document = {};
        addClip (*tone, 4.0, 4.0, 4.0);
        document.clips.front().muted = c.muted;
        document.clips.front().live = c.live;
        document.recipes.front().automationLanes.push_back (lane (gain, { ramp (0.0, 4.0, 0.0f, 1.0f) }));
        // The recipe lane has no occurrence id and reaches the entry through the clip's recipe;
        // this one names the clip itself. Both land in clipEnvelopes, so a playing clip gives 2 *
        // 1 = 2 and a muted or live one 2 * 0 = 0.
        auto occurrence = gain;
        occurrence.occurrenceId = document.clips.front().id;
        document.automationLanes.push_back (lane (occurrence, { ramp (0.0, 100.0, 0.0f, 1.0f) }));
        const auto entry = impl().buildPlanEntry (binding, document);
        EXPECT_EQ (entry.clipEnvelopes.size(), 2 * c.entries) << "recipe lane and clip lane";
        EXPECT_TRUE (entry.songEnvelopes.empty());
    }
}

TEST_F (SongPlaybackTest, ALoopingClipRepeatsItsRecipeLaneCutToTheClip)
{
    bridge.refresh();
    const ParameterAddress gain { tone->getId(), "gain", juce::Uuid::null() };
    // The clip starts at 16, is 10 long, repeats every 4 and skips 1, so the first pass begins at
    // 16 - 1 = 15. At beat 16 the ramp is 1 / 4 = 0.25 of the way up, and at 25.5, 2.5 beats into
    // the pass from 23, it stands at 0.625.
    addClip (*tone, 16.0, 10.0, 4.0, 1.0);
    document.recipes.front().automationLanes.push_back (lane (gain, { ramp (0.0, 4.0, 0.0f, 1.0f) }));
    const auto entry = impl().buildPlanEntry (registry.findBinding (gain), document);

    // Repetitions from 15, 19 and 23, cut to the clip 16..26.
    ASSERT_EQ (entry.clipEnvelopes.size(), 3u);
    const double starts[] = { 16.0, 19.0, 23.0 }, ends[] = { 19.0, 23.0, 26.0 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ (entry.clipEnvelopes[i].startBeat, starts[i]) << i;
        EXPECT_DOUBLE_EQ (entry.clipEnvelopes[i].startBeat + entry.clipEnvelopes[i].lengthBeats, ends[i]) << i;
    }
    EXPECT_NEAR (*entry.clipEnvelopes[0].valueAtBeat (16.0), 0.25f, 1.0e-5f) << "the offset skips a beat of the recipe";
    EXPECT_NEAR (*entry.clipEnvelopes[1].valueAtBeat (19.0), 0.0f, 1.0e-5f);
    EXPECT_NEAR (*entry.clipEnvelopes[2].valueAtBeat (25.5), 0.625f, 1.0e-5f);
}

TEST_F (SongPlaybackTest, CapturedValuesBecomeStepEnvelopesOverTheClip)
{
    bridge.refresh();
    const ParameterAddress gain { tone->getId(), "gain", juce::Uuid::null() };
    const auto binding = registry.findBinding (gain);
    addClip (*tone, 8.0, 6.0, 4.0);
    juce::ValueTree captured ("SongRuntimeParameters");
    captured.appendChild (juce::ValueTree ("Value", { { "ownerId", tone->getId().toString() }, { "parameterId", "gain" }, { "value", -6.0f } }),
                          nullptr);
    // A value of the same owner for another parameter. The entry for gain must pass over it, or
    // there would be two envelopes.
    captured.appendChild (juce::ValueTree ("Value", { { "ownerId", tone->getId().toString() }, { "parameterId", "pan" }, { "value", 0.5f } }),
                          nullptr);
    document.recipes.front().graph.appendChild (captured, nullptr);

    const auto entry = impl().buildPlanEntry (binding, document);
    ASSERT_EQ (entry.clipEnvelopes.size(), 1u);
    const auto& e = entry.clipEnvelopes.front();
    // One envelope covers the whole clip, 8 to 14, although the recipe is only 4 long: a held
    // value is not repeated as a recipe lane is.
    EXPECT_DOUBLE_EQ (e.startBeat, 8.0);
    EXPECT_DOUBLE_EQ (e.lengthBeats, 6.0);
    ASSERT_EQ (e.points.size(), 2u);
    for (const auto& p : e.points)
    {
        EXPECT_EQ (p.interpolation, AutomationPoint::step);
        EXPECT_FLOAT_EQ (p.value, binding->descriptor.toNormalised (-6.0f));
    }
}

TEST_F (SongPlaybackTest, RepetitionsStopAtAHundredThousand)
{
    bridge.refresh();
    const ParameterAddress gain { tone->getId(), "gain", juce::Uuid::null() };
    // A recipe 1 beat long in a clip of 500000 would need 500000 envelopes; the limit keeps the
    // first building of the entry from growing with the clip.
    addClip (*tone, 0.0, 500000.0, 1.0);
    document.recipes.front().automationLanes.push_back (lane (gain, { ramp (0.0, 1.0, 0.0f, 1.0f) }));
    EXPECT_EQ (impl().buildPlanEntry (registry.findBinding (gain), document).clipEnvelopes.size(), 100000u);
}

// Live overrides ----------------------------------------------------------------------------------

TEST_F (SongPlaybackTest, ARuntimeOverrideIsHeardAndEndsOnItsOwnOrWithAllOthers)
{
    bridge.refresh();
    const auto volume = registry.findBinding (volumeAddress());
    ASSERT_NE (volume, nullptr);
    // Both ends have the same value, so the automated level is constant and a change in loudness
    // can come only from the override. The length of 1000 beats outlasts the renders below.
    AutomationEnvelope flat = ramp (0.0, 1000.0, volume->descriptor.toNormalised (0.0f), volume->descriptor.toNormalised (0.0f));
    document.automationLanes.push_back (lane (volumeAddress(), { flat }));
    ASSERT_EQ (bridge.beginPlayback (document), "");

    // Measures samples 24000 to 47999 of a one-second render, so a gain still moving in the first
    // half does not disturb the level.
    const auto level = [this] { return renderPlaying (*project, nowMs, 1.0, 48000.0, 64).getRMSLevel (0, 24000, 24000); };
    const double automated = level();
    // The level is the divisor in the comparisons below, so silence has to be ruled out first.
    ASSERT_GT (automated, 0.01);

    bridge.applyLiveOverride (volumeAddress(), -40.0f);
    // This reference is read again after the override has ended. Ending one must therefore only
    // clear its flag; erasing the map entry would leave the reference dangling.
    const auto& override = impl().overrides.at (volumeAddress().toKey());
    EXPECT_TRUE (override->active.load());
    EXPECT_NEAR (juce::Decibels::gainToDecibels (level() / automated), -40.0, 1.0);

    bridge.applyLiveOverride (volumeAddress(), std::nullopt);
    EXPECT_FALSE (override->active.load());
    EXPECT_NEAR (juce::Decibels::gainToDecibels (level() / automated), 0.0, 0.5);

    // Two overrides on different controls, one of them without a lane, so that clearing has to
    // reach more than the control that is being automated.
    bridge.applyLiveOverride (volumeAddress(), -20.0f);
    bridge.applyLiveOverride (ParameterAddress { tone->getId(), "gain", juce::Uuid::null() }, -3.0f);
    bridge.clearLiveOverrides();
    for (const auto& [key, o] : impl().overrides)
        EXPECT_FALSE (o->active.load()) << key;
}

} // namespace orvel::test::songPlayback
