/*
 * Checks that a project's tempo, its clock and the engine's transport and edit stay in step
 * through tempo changes, starts, stops, count-ins and jumps. The fixture's clock has no timer
 * thread, so beats pass when a test advances it by milliseconds. Results are read back from the
 * clock in beats and from the transport in seconds. Tests that need outside services set fields on
 * the recording hosts, install them with setTransportHosts and look for entries in the shared call
 * log. Tables run on one project carried from row to row, so a row first sets the values it
 * depends on.
 */
#include "core/project/playback/TransportTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace orvel::test::transportTest
{
namespace
{

// Inside this namespace the name hides the C library function nan, so it can be used as a plain
// value in the tables.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct TransportTest : SteppedProjectTest
{
    // Both accessors go through the project on each call instead of keeping a reference, because
    // clearProject and resetForLoad put a new edit in place of the old one.
    engine::TransportControl& transport() { return project->getEdit()->getTransport(); }
    double editBpm() { return project->getEdit()->getTempoSequence().getStartBpm(); }
    // Matches a whole entry, including its formatted argument, and says nothing about how often or
    // in what order it was logged. Tests that care about order compare hosts.log itself.
    bool logged (const std::string& call) { return std::find (hosts.log.begin(), hosts.log.end(), call) != hosts.log.end(); }
};

//==============================================================================
TEST_F (TransportTest, TempoIsClampedAndNonFiniteValuesKeepTheOldTempo)
{
    struct Case
    {
        double before, input, expected;
    };
    // Finite input is limited to 20 to 999 BPM, so 1000 becomes 999 and -30 becomes 20. NaN and
    // both infinities are not limited but refused, which leaves the earlier 140; the rows with 140
    // use a start value that differs from the default 120, so a reset to the default would be
    // noticed.
    const Case cases[] = {
        { 120.0, 1000.0, 999.0 }, { 120.0, 5.0, 20.0 },     { 140.0, nan, 140.0 },  { 140.0, inf, 140.0 },
        { 140.0, -inf, 140.0 },   { 120.0, -30.0, 20.0 },   { 120.0, 133.5, 133.5 }, { 120.0, 20.0, 20.0 },
    };

    for (const auto& c : cases)
    {
        project->setTempo (c.before);
        project->getClock().setTempo (60.0); // a clock that drifted away is brought back by every set
        project->setTempo (c.input);

        SCOPED_TRACE (juce::String (c.input).toStdString());
        EXPECT_DOUBLE_EQ (project->getTempo(), c.expected);
        EXPECT_DOUBLE_EQ (project->getClock().getTempo(), c.expected);
        EXPECT_DOUBLE_EQ (editBpm(), c.expected);
        EXPECT_DOUBLE_EQ (project->getEditTempo(), c.expected);
    }
}

TEST_F (TransportTest, TempoFromTheClockThreadReachesTheEditLater)
{
    // The clock takes the new tempo within the call, while the edit still has its 120 until the
    // message thread gets to run. The two checks after this must therefore come before anything
    // that pumps messages.
    project->setTempoFromClockThread (150.0);
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 150.0);
    EXPECT_DOUBLE_EQ (editBpm(), 120.0) << "the edit is touched only on the message thread";

    ASSERT_TRUE (engine::test::waitFor ([&] { return editBpm() == 150.0; }));

    // A stop in between cancels a queued re-application.
    project->setTempoFromClockThread (90.0);
    // The stop comes before any message is delivered, so the queued 90 never reaches the edit,
    // which stays at 150. The project's own tempo was stored at once and keeps the 90.
    project->stopPlayback();
    // Gives a re-application that was not cancelled the time to arrive; without it the next check
    // would pass simply because nothing had been delivered yet.
    engine::test::pumpMessages (50);
    EXPECT_DOUBLE_EQ (editBpm(), 150.0);
    EXPECT_DOUBLE_EQ (project->getTempo(), 90.0);
}

TEST_F (TransportTest, WithLinkOnATempoIsStoredAndOnlyRequestedFromTheSession)
{
    // With Link on, the session decides the tempo: the project remembers the 130 it asked for, but
    // clock and edit stay at 120 until something else moves them.
    hosts.link.on = true;
    project->setTransportHosts (hosts.all());

    project->setTempo (130.0);
    EXPECT_DOUBLE_EQ (project->getTempo(), 130.0);
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 120.0);
    EXPECT_DOUBLE_EQ (editBpm(), 120.0);
    EXPECT_TRUE (logged ("link.tempo 130.0"));
}

TEST_F (TransportTest, SpeedRatioIsClockTempoOverEditTempoWithinAQuarterAndFour)
{
    struct Case
    {
        double clockTempo, editTempo;
        bool linkOn, songOn;
        double expected;
    };
    // The plain quotient is limited at both ends: 500 over 100 would be 5 and becomes 4, 20 over
    // 100 would be 0.2 and becomes 0.25. With Link or song playback on the ratio is 1, even where
    // the tempos alone would give 1.5.
    const Case cases[] = {
        { 150.0, 100.0, false, false, 1.5 }, { 500.0, 100.0, false, false, 4.0 }, { 20.0, 100.0, false, false, 0.25 },
        { 120.0, 120.0, false, false, 1.0 }, { 999.0, 20.0, false, false, 4.0 },  { 150.0, 100.0, true, false, 1.0 },
        { 150.0, 100.0, false, true, 1.0 },
    };

    for (const auto& c : cases)
    {
        hosts.link.on = c.linkOn;
        hosts.song.enabled = c.songOn;
        project->setTransportHosts (hosts.all());

        // The edit and the clock are set separately here because setTempo would bring both to the
        // same value and the ratio would always be 1.
        project->applyTempoToEdit (c.editTempo);
        project->getClock().setTempo (c.clockTempo);
        project->setPlaybackSpeedRatio (project->computePlaybackSpeedRatio());

        SCOPED_TRACE (std::to_string (c.clockTempo) + " / " + std::to_string (c.editTempo));
        EXPECT_DOUBLE_EQ (project->computePlaybackSpeedRatio(), c.expected);
        EXPECT_DOUBLE_EQ (transport().getPlaybackSpeedRatio(), c.expected);
    }

    // Bad ratios are stored as 1.
    for (const double bad : { 0.0, -2.0, nan, inf })
    {
        // A valid 3 goes in first, so the 1 read back must come from the bad value being replaced,
        // not from a ratio left by the previous round.
        project->setPlaybackSpeedRatio (3.0);
        project->setPlaybackSpeedRatio (bad);
        EXPECT_DOUBLE_EQ (transport().getPlaybackSpeedRatio(), 1.0);
    }
}

// The message thread sets the tempo (the edit's tempo follows) while the clock thread works out
// the playback speed from the clock's tempo and the edit's, as every pre-tick does. Run under the
// thread sanitizer this shows the edit tempo is shared safely; the check shows the clock thread
// only ever sees one of the tempos the message thread wrote.
TEST_F (TransportTest, TheClockThreadReadsTheEditTempoWhileTheMessageThreadSetsIt)
{
    project->getClock().setTempo (150.0);
    project->applyTempoToEdit (100.0);   // from the first read on, only the two tempos below
    constexpr int minimumReads = 2000;
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, bad { 0 };
    std::atomic<double> badRatio { 0.0 };

    std::thread clockThread ([&]
    {
        while (! done.load())
        {
            // Each read takes the graph lock, while the writing loop below takes no lock of its
            // own around applyTempoToEdit.
            const juce::ScopedLock lock (project->getGraphLock());
            const double ratio = project->computePlaybackSpeedRatio();
            if (ratio != 1.5 && ratio != 1.0)   // 150 over 100 or over 150
            {
                // The ratio is stored before the count goes up, so a count above zero comes with
                // an example to print.
                badRatio.store (ratio);
                ++bad;
            }
            ++reads;
        }
    });

    // Goes on until there have been at least 200 writes and 2000 reads, so a reader thread that
    // starts late still overlaps with the writes. Even rounds write 100 and odd ones 150, which
    // gives ratios of 1.5 and 1.
    for (int i = 0; i < 200 || reads.load() < minimumReads; ++i)
        project->applyTempoToEdit (i % 2 == 0 ? 100.0 : 150.0);
    // The flag has to be set before the join, since the reader loops until it sees it.
    done.store (true);
    clockThread.join();

    EXPECT_EQ (bad.load(), 0) << "for example " << badRatio.load();
    EXPECT_GE (reads.load(), minimumReads);
}

TEST_F (TransportTest, ANewEditIsReadIntoTheTransportCache)
{
    // Before the clear the ratio would be 180 over 90, which is 2. The clock keeps its 180 when
    // the edit is replaced, so 1.5 afterwards shows that the new edit's 120 was read and the ratio
    // worked out again.
    project->applyTempoToEdit (90.0);
    project->getClock().setTempo (180.0);
    project->clearProject(); // fresh default edit at 120

    EXPECT_DOUBLE_EQ (project->getEditTempo(), 120.0);
    EXPECT_DOUBLE_EQ (transport().getPlaybackSpeedRatio(), 1.5);
}

//==============================================================================
TEST_F (TransportTest, CountInStartsTheClockBelowZeroAndTheEngineAtZero)
{
    // Starting from beat 7 shows that the count-in sets the position itself: the clock goes to
    // minus the number of beats, while the engine waits at 0 seconds and already runs.
    project->getClock().setPosition (7.0);
    project->playWithCountIn (4.0);

    EXPECT_TRUE (project->isPlaying());
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), -4.0);
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.0);
    EXPECT_EQ (project->getMetronome().getBeatsPerBar(), 4);
}

TEST_F (TransportTest, CountInsOfNothingOrBadCountsPlayWithoutOne)
{
    for (const double beats : { 0.0, -2.0, nan, inf })
    {
        // The previous round leaves the project playing, so it is stopped first. The clock then
        // moves to 5 so that the 0 expected below has to come from the start.
        project->stopPlayback();
        project->getClock().setPosition (5.0);
        project->playWithCountIn (beats);
        SCOPED_TRACE (std::to_string (beats));
        EXPECT_TRUE (project->isPlaying());
        EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 0.0);
        EXPECT_TRUE (transport().isPlaying());
    }
}

TEST_F (TransportTest, PreTickRunsOnlyOnceTheCountInReachesZero)
{
    project->setTransportHosts (hosts.all());
    project->playWithCountIn (1.0);

    // 120 BPM: 8 ms steps of 0.016 beats; 62 of them stay below beat 0.
    project->getClock().advanceByMilliseconds (496);
    // 62 steps add 0.992 beats to -1, which leaves the clock at about -0.008.
    EXPECT_LT (project->getClock().getBeat(), 0.0);
    EXPECT_FALSE (logged ("conductor.advance"));
    EXPECT_TRUE (logged ("midi.clock.run")) << "the post-tick hook runs through the count-in";

    // Two more steps bring the clock to about 0.024, past zero with some room for rounding.
    project->getClock().advanceByMilliseconds (16);
    EXPECT_GE (project->getClock().getBeat(), 0.0);
    EXPECT_TRUE (logged ("conductor.advance"));
}

TEST_F (TransportTest, HostAlignedStartPositionsClockAndEngine)
{
    project->playHostAligned (8.0);
    EXPECT_TRUE (project->isPlaying());
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 8.0);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 4.0); // 8 beats at 120 BPM
    EXPECT_TRUE (transport().isPlaying());
}

TEST_F (TransportTest, PositioningResetsSourcesAndAutomationOnlyAtZero)
{
    project->setTransportHosts (hosts.all());

    // Beat 0.5 at 120 BPM is 0.25 seconds for the engine. The modulation host is told the beat,
    // not the seconds.
    project->setTransportPosition (0.5);
    EXPECT_TRUE (logged ("arrangement.reset"));
    EXPECT_TRUE (logged ("conductor.resetBoundary"));
    EXPECT_FALSE (logged ("mod.resetAutomation"));
    EXPECT_DOUBLE_EQ (hosts.modulation.syncedBeat, 0.5);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.25);

    project->setTransportPosition (0.0);
    EXPECT_TRUE (logged ("mod.resetAutomation"));

    // Emptied so that the check below sees only what the NaN call does; the entries of the two
    // earlier jumps would hide the difference.
    hosts.log.clear();
    project->setTransportPosition (nan);
    EXPECT_TRUE (hosts.log.empty()) << "a position that is not a beat is ignored";
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 0.0);
}

//==============================================================================
TEST_F (TransportTest, EmptyingTheProjectWhilePlayingStopsAsTheStopButtonDoes)
{
    struct Case
    {
        const char* name;
        std::function<void (OrvelProject&)> empty;
        bool keepsEdit;
    };
    // The first two ways empty the project but keep the edit, the other two replace it. The flag
    // is compared with whether the edit's ID is still the same.
    const std::vector<Case> cases {
        { "shutdownPlayback", [] (OrvelProject& p) { p.shutdownPlayback(); }, true },
        { "removeAllNodes", [] (OrvelProject& p) { p.removeAllNodes(); }, true },   // undo while playing
        { "clearProject", [] (OrvelProject& p) { p.clearProject(); }, false },
        { "resetForLoad", [] (OrvelProject& p) { p.resetForLoad(); }, false },
    };

    project->setTransportHosts (hosts.all());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        project->getMetronome().setEnabled (true);
        project->startPlayback();
        ASSERT_TRUE (project->isPlaying());
        ASSERT_TRUE (transport().isPlaying());
        ASSERT_TRUE (project->getMetronome().isPlaying());
        const auto editBefore = project->getEdit()->getProjectItemID();
        // Cleared after the start, so the stop entries checked below come from the emptying and
        // not from the start or an earlier row.
        hosts.log.clear();

        c.empty (*project);

        EXPECT_FALSE (project->isPlaying());
        EXPECT_FALSE (project->getMetronome().isPlaying()) << "no clicks once stopped";
        EXPECT_FALSE (transport().isPlaying());
        EXPECT_EQ (project->getEdit()->getProjectItemID() == editBefore, c.keepsEdit);
        EXPECT_TRUE (logged ("midi.clock.stopped"));
        EXPECT_TRUE (logged ("scenes.cancelRecalls"));
        EXPECT_TRUE (logged ("scenes.cancelCrossfade"));
    }
}

TEST_F (TransportTest, PlayAndStopGoToTheSongOrLinkFirst)
{
    hosts.song.enabled = true;
    hosts.song.startMessage = "Add a state or scene to the song before playback.";
    project->setTransportHosts (hosts.all());
    juce::StringArray messages;
    project->onPlaybackMessage = [&] (const juce::String& m) { messages.add (m); };

    project->play();
    EXPECT_EQ (hosts.log, CallLog ({ "song.start 0.0" }));
    EXPECT_EQ (messages, juce::StringArray ({ hosts.song.startMessage }));
    EXPECT_FALSE (project->isPlaying());

    // The controller's own stop call (its stopping flag set) reaches the canvas stop.
    hosts.log.clear();
    // Acts like a controller that calls back into stop() from within its own stop. The flag tells
    // the project not to ask the song again, which the count of one song.stop below confirms;
    // without it the two would keep calling each other.
    hosts.song.onStop = [&]
    {
        hosts.song.stopping = true;
        project->stop();
        hosts.song.stopping = false;
    };
    project->stop();
    EXPECT_EQ (std::count (hosts.log.begin(), hosts.log.end(), "song.stop"), 1);
    EXPECT_TRUE (logged ("midi.clock.stopped"));

    // Link with start/stop sync only asks the session.
    hosts.song.enabled = false;
    // The installed hosts are pointers to these objects, so changing a field takes effect without
    // installing them again.
    hosts.link.on = hosts.link.startStopSync = true;
    hosts.log.clear();
    project->play();
    project->stop();
    EXPECT_EQ (hosts.log, CallLog ({ "link.start", "link.stop" }));
    EXPECT_FALSE (project->isPlaying());
}

TEST_F (TransportTest, EndBeatComesFromTheSongDocumentOrAPlainArrangement)
{
    struct Case
    {
        const char* what;
        bool songOn, looping;
        double endBeat, contentEnd;
        bool arrangementOn, plain;
        int sections;
        double expected;
    };
    const Case cases[] = {
        { "song loops", true, true, 64.0, 80.0, true, true, 1, -1.0 },
        { "song end beat", true, false, 64.0, 80.0, true, true, 1, 64.0 },
        { "song content end", true, false, 0.0, 80.0, true, true, 1, 80.0 },
        { "song empty", true, false, 0.0, 0.0, true, true, 1, -1.0 },
        { "song end before start", true, false, -8.0, -4.0, true, true, 1, -1.0 },
        { "song end not a number", true, false, nan, nan, true, true, 1, -1.0 },
        { "plain arrangement", false, false, 0.0, 0.0, true, true, 3, 8.0 },
        { "arrangement with follow rules", false, false, 0.0, 0.0, true, false, 3, -1.0 },
        { "empty arrangement", false, false, 0.0, 0.0, true, true, 0, -1.0 },
        { "arrangement off", false, false, 0.0, 0.0, false, true, 3, -1.0 },
    };

    for (const auto& c : cases)
    {
        hosts.song.enabled = c.songOn;
        hosts.song.looping = c.looping;
        hosts.song.endBeat = c.endBeat;
        hosts.song.contentEnd = c.contentEnd;
        hosts.arrangement.enabled = c.arrangementOn;
        hosts.arrangement.plain = c.plain;
        hosts.arrangement.sections = c.sections;
        project->setTransportHosts (hosts.all());
        // A value that no row expects, so a row that ends in -1 proves the end was written and not
        // just left alone.
        project->getClock().setEndBeat (123.0);

        project->updateArrangementEndBeat();
        SCOPED_TRACE (c.what);
        EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), c.expected);
    }
}

} // namespace
} // namespace orvel::test::transportTest
