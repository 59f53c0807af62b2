// The song controller switches between the live canvas and Song mode, creates a first song,
// follows the project tempo, installs and removes the song's tempo map and ticks only while it
// has work, on a stepped millisecond clock and a project that records what it is told.

#include "FakeControllerProject.h"

#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/model/SongTempoLane.h"

#include <gtest/gtest.h>

namespace orvel::test::songControllerModesTest
{
using namespace orvel::song;

namespace
{
// Checks the controller's mode, tempo and build-pass logic without a real timer or transport. A
// test changes the fake project or the document, calls the controller, and then runs Impl::tick by
// hand, after moving the clock where time matters. The controller reads the time through the
// replaced nowMs, so due times are exact. Effects are read back from the counters and lists of the
// fake project and from buildPassCount. No pass runs at the moment it is requested: a later tick
// starts it once the wait is over.
struct SongControllerModes : ::testing::Test
{
    // The controller reads the fixture's clock through this reference, so the member must outlive
    // the controller; it does, being declared before it.
    SongControllerModes() { impl().nowMs = [this] { return nowMs; }; }

    SongController::Impl& impl() { return controller.getImpl(); }
    SongDocument& document() { return controller.getDocument(); }

    /** One tick after the clock moved on by that many milliseconds. */
    void tickAfter (double ms)
    {
        nowMs += ms;
        impl().tick();
    }

    /** The song tempo lane holding each BPM over eight beats, from beat 0 on. */
    static SongAutomationLane tempoLane (std::initializer_list<double> bpms)
    {
        SongAutomationLane lane;
        lane.address = songTempoAddress();
        double start = 0.0;
        for (const auto bpm : bpms)
        {
            AutomationEnvelope envelope;
            envelope.startBeat = start;
            envelope.lengthBeats = 8.0;
            AutomationPoint point;
            point.beat = 0.0;
            // Lane values are normalised over 20 to 300 BPM: 160 becomes 140 / 280 = 0.5 and 90
            // becomes 70 / 280 = 0.25. 100 becomes 80 / 280, which a float can only approximate.
            point.value = (float) ((bpm - 20.0) / 280.0);
            // A step point holds its value, so the tempo jumps at the border between two envelopes
            // and does not glide.
            point.interpolation = AutomationPoint::step;
            envelope.points.push_back (point);
            lane.envelopes.push_back (envelope);
            // The envelopes follow each other without a gap: the first covers beats 0 to 8 and the
            // second 8 to 16, so beats 4 and 12 read the middle of each.
            start += 8.0;
        }
        return lane;
    }

    double nowMs = 1000.0;
    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    SongController controller { project };
};
} // namespace

TEST_F (SongControllerModes, SongModeOnTwiceChangesNothingTheSecondTime)
{
    project->playing = true;
    controller.setSongPlaybackEnabled (true);
    ASSERT_TRUE (controller.isSongPlaybackEnabled());
    EXPECT_TRUE (document().enabled);
    EXPECT_EQ (project->stops, 1);
    EXPECT_EQ (project->sceneCancels, 1);
    EXPECT_TRUE (controller.isBusy()); // a build pass is due

    const auto revision = document().revision;
    const auto version = project->stateVersion;
    // The transport is set playing again so that a second stop, if one were made, would show in
    // the counter.
    project->playing = true;
    controller.setSongPlaybackEnabled (true);
    EXPECT_EQ (document().revision, revision);
    EXPECT_EQ (project->stateVersion, version);
    EXPECT_EQ (project->stops, 1);
    EXPECT_EQ (project->sceneCancels, 1);
}

TEST_F (SongControllerModes, SongModeOffTwiceWritesLiveModeOnce)
{
    controller.setSongPlaybackEnabled (false); // already off: nothing happens
    EXPECT_TRUE (controller.getStatusText().isEmpty());

    controller.setSongPlaybackEnabled (true);
    controller.setSongPlaybackEnabled (false);
    EXPECT_FALSE (controller.isSongPlaybackEnabled());
    EXPECT_EQ (controller.getStatusText(), "Live mode");
    EXPECT_EQ (project->midiHookCalls, std::vector<juce::String> { "input none" });

    // A different text is planted first; a second switch-off that did its work again would
    // overwrite it with "Live mode".
    impl().statusText = "Song ready";
    const auto revision = document().revision;
    controller.setSongPlaybackEnabled (false);
    EXPECT_EQ (controller.getStatusText(), "Song ready");
    EXPECT_EQ (document().revision, revision);
    EXPECT_EQ (project->midiHookCalls.size(), 1u);
}

TEST_F (SongControllerModes, CreateSongMakesAnIntroOfEightBarsAtTheProjectsMetre)
{
    project->beatsPerBar = 3;
    project->tempo = 96.0;
    controller.createSong();

    ASSERT_EQ (document().sections.size(), 1u);
    const auto& intro = document().sections.front();
    EXPECT_EQ (intro.name, "Intro");
    EXPECT_DOUBLE_EQ (intro.startBeat, 0.0);
    // Eight bars of three beats are 24 beats; a fixed metre of four would give 32.
    EXPECT_DOUBLE_EQ (intro.lengthBeats, 24.0);
    EXPECT_EQ (intro.colour, 0xff68b7d1u);
    EXPECT_DOUBLE_EQ (document().tempo, 96.0);
    EXPECT_EQ (document().beatsPerBar, 3);
    EXPECT_TRUE (controller.isSongPlaybackEnabled());
}

TEST_F (SongControllerModes, CreateSongWithSectionsOnlySwitchesSongModeOn)
{
    SongSection verse;
    verse.name = "Verse";
    verse.lengthBeats = 12.0;
    document().sections.push_back (verse);
    project->tempo = 140.0;

    controller.createSong();
    ASSERT_EQ (document().sections.size(), 1u);
    EXPECT_EQ (document().sections.front().name, "Verse");
    EXPECT_DOUBLE_EQ (document().sections.front().lengthBeats, 12.0);
    EXPECT_TRUE (controller.isSongPlaybackEnabled());
}

TEST_F (SongControllerModes, TheHeartbeatRunsOnePassWhenDueAndStopsWhenIdle)
{
    controller.setSongPlaybackEnabled (true);
    ASSERT_TRUE (impl().isTickRunning());

    // Switching on made a pass due after a short wait. 50 ms is too early and the 110 ms reached
    // by the next tick is enough.
    tickAfter (50.0); // not yet due
    EXPECT_EQ (impl().buildPassCount, 0);
    EXPECT_TRUE (impl().isTickRunning());

    tickAfter (60.0);
    EXPECT_EQ (impl().buildPassCount, 1);
    EXPECT_FALSE (controller.isBusy());
    EXPECT_FALSE (impl().isTickRunning());

    // A playing transport keeps it going without work.
    project->playing = true;
    controller.requestRebuild();
    tickAfter (200.0);
    EXPECT_EQ (impl().buildPassCount, 2);
    EXPECT_TRUE (impl().isTickRunning());
    project->playing = false;
    // The tick after the transport stops finds neither work nor playback, so the heartbeat ends
    // itself there.
    tickAfter (30.0);
    EXPECT_FALSE (impl().isTickRunning());
}

TEST_F (SongControllerModes, BurstsOfRebuildRequestsCoalesceIntoOnePass)
{
    controller.requestRebuild();
    tickAfter (60.0);
    controller.requestRebuild();
    tickAfter (60.0);
    // By now 120 ms have passed since the first request, longer than the wait, and still no pass
    // has run: a new request starts the wait again. The pass comes 101 ms after the last one.
    controller.requestRebuild();
    EXPECT_EQ (impl().buildPassCount, 0);
    tickAfter (101.0);
    EXPECT_EQ (impl().buildPassCount, 1);
}

TEST_F (SongControllerModes, TheSongFollowsProjectTempoChangesAboveAThousandthOfABpm)
{
    SongRecipe first, second;
    document().recipes = { first, second };
    controller.setSongPlaybackEnabled (true);
    tickAfter (200.0);
    // The pass caused by switching on is used up first, so that later counts belong to the tempo
    // changes.
    ASSERT_EQ (impl().buildPassCount, 1);

    // The difference of 0.0005 BPM is below the threshold, so neither the tempo nor the revision
    // moves.
    project->tempo = 120.0005;
    const auto revision = document().revision;
    tickAfter (30.0);
    EXPECT_DOUBLE_EQ (document().tempo, 120.0);
    EXPECT_EQ (document().revision, revision);
    EXPECT_FALSE (controller.isBusy());

    // The song is still at 120.0, so the difference is 0.002 BPM and counts as a change.
    project->tempo = 120.002;
    project->beatsPerBar = 3;
    tickAfter (30.0);
    EXPECT_DOUBLE_EQ (document().tempo, 120.002);
    EXPECT_EQ (document().beatsPerBar, 3);
    // Both recipes must reach revision 2, although tempo and metre changed in the same tick: the
    // two together are handled as one change.
    for (const auto& recipe : document().recipes)
        EXPECT_EQ (recipe.revision, 2);
    EXPECT_TRUE (controller.isBusy());

    // One rebuild, however many ticks pass before it is due.
    tickAfter (30.0);
    tickAfter (30.0);
    EXPECT_EQ (impl().buildPassCount, 1);
    // The change was seen 110 ms ago. Had the ticks in between started the wait again, these last
    // 50 ms would be too short.
    tickAfter (50.0);
    EXPECT_EQ (impl().buildPassCount, 2);
}

TEST_F (SongControllerModes, AFlatTempoLaneInstallsNoMap)
{
    project->tempo = 160.0;
    // Song and project agree on the tempo from the start, so a tempo write could come only from
    // the lane.
    document().tempo = 160.0;
    document().automationLanes = { tempoLane ({ 160.0, 160.0 }) };
    controller.setSongPlaybackEnabled (true);

    EXPECT_FALSE (controller.isTempoMapActive());
    EXPECT_EQ (project->mapInstalls, 0);
    EXPECT_EQ (project->tempoWrites, 0);
}

TEST_F (SongControllerModes, AChangingTempoLaneInstallsAMapAndAPlayingTransportKeepsItsBeat)
{
    project->tempo = 160.0;
    document().tempo = 160.0;
    document().automationLanes = { tempoLane ({ 160.0, 90.0 }) };
    controller.setSongPlaybackEnabled (true);

    ASSERT_TRUE (controller.isTempoMapActive());
    ASSERT_NE (project->installedMap, nullptr);
    EXPECT_DOUBLE_EQ (project->installedMap->getBpmAtBeat (4.0), 160.0);
    EXPECT_NEAR (project->installedMap->getBpmAtBeat (12.0), 90.0, 1.0e-3);
    EXPECT_TRUE (project->transportMoves.empty()); // stopped: nothing to keep

    // A lane edit while the transport plays: the transport returns to the beat it was on.
    project->playing = true;
    project->transportBeat = 10.5;
    // The live clock matches the transport here, which keeps the clock correction out of this
    // step.
    project->clockBeat = 10.5;
    document().automationLanes = { tempoLane ({ 160.0, 100.0 }) };
    // The lane was assigned directly in the document, so the revision is raised by hand to let the
    // tick notice the edit.
    document().revision += 1;
    impl().tick();
    EXPECT_EQ (project->transportMoves, std::vector<double> { 10.5 });
    EXPECT_NEAR (project->installedMap->getBpmAtBeat (12.0), 100.0, 1.0e-3);

    // The live clock follows the song's beat when it drifts by more than a hundredth of a beat.
    project->clockBeat = 10.0;
    impl().tick();
    ASSERT_EQ (project->nudges.size(), 1u);
    EXPECT_DOUBLE_EQ (project->nudges.front(), 0.5);
    project->clockBeat = 10.495;
    impl().tick();
    EXPECT_EQ (project->nudges.size(), 1u);
}

TEST_F (SongControllerModes, LinkOnRemovesTheMapAndWritesTheProjectTempoBack)
{
    project->tempo = 160.0;
    document().tempo = 160.0;
    document().automationLanes = { tempoLane ({ 160.0, 90.0 }) };
    controller.setSongPlaybackEnabled (true);
    ASSERT_TRUE (controller.isTempoMapActive());

    project->linkMode = 1;
    // The tempo map is looked at again in the following tick, which then finds Link on and takes
    // the map out.
    controller.invalidateTempoMap();
    impl().tick();
    EXPECT_FALSE (controller.isTempoMapActive());
    EXPECT_EQ (project->installedMap, nullptr);
    EXPECT_EQ (project->projectTempoWrites, 1);

    // Song mode off with no map active writes nothing more.
    controller.setSongPlaybackEnabled (false);
    EXPECT_EQ (project->projectTempoWrites, 1);
}

TEST_F (SongControllerModes, AnAutomatedMasteringBypassRestartsPlaybackOnTheNextTick)
{
    project->playing = true;
    controller.requestRebuild();
    impl().tick();
    EXPECT_EQ (project->playbackRestarts, 0);

    project->bypassChanged = true;
    impl().tick();
    EXPECT_EQ (project->playbackRestarts, 1);
    // The change was already handled by the previous tick, so one bypass change gives one restart.
    impl().tick();
    EXPECT_EQ (project->playbackRestarts, 1);
}

} // namespace orvel::test::songControllerModesTest
