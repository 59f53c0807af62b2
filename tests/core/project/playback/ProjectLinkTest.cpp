/*
 * Checks how a project's Link mode, start/stop sync and tempo travel between the project, its
 * ProjectLinkHost and the Link object of the current edit. With Link on, a tempo change, and with
 * sync also on a play or stop, is only a request: the project changes when Link's report arrives
 * on the message thread, so tests look once straight after the call and again through waitFor.
 * Fixture tests stay off the network because the test program disallows Link sessions. The last
 * test runs two projects in a child process and reads the results from its output.
 */
#include "core/project/ProjectTestSupport.h"

#include "core/project/playback/ProjectLinkHost.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/playback/TransportControl.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>

namespace orvel::test::projectLinkTest
{

using engine::test::pumpMessages;
using engine::test::waitFor;

// Counts notifications only; the tests compare totals, so a duplicate or missing call shows up as
// a wrong number.
struct CountingLinkListener : OrvelProject::LinkListener
{
    void linkStatusChanged() override { ++calls; }
    int calls = 0;
};

struct ProjectLinkTest : ::testing::Test
{
    ProjectEngine env;
    CountingLinkListener listener; // outlives the project, which tells it when it goes
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);

    // The cast to a reference throws std::bad_cast if the project's transport host is of another
    // type, so a test can't go on with a wrong host.
    ProjectLinkHost& host() { return dynamic_cast<ProjectLinkHost&> (project->getLinkTransportHost()); }

    ~ProjectLinkTest() override
    {
        // A test may already have destroyed the project to observe its last notification, hence
        // the null check.
        if (project != nullptr)
            project->stopPlayback();
        pumpMessages (20); // reports still posted find the project before it goes
    }
};

TEST (ProjectLinkModeText, ModesAndTheirFileTexts)
{
    struct Case
    {
        int mode;
        const char* text;
    };
    // Numbers outside 0..2 are written as "Off", so an unknown mode never reaches the file as
    // Link.
    for (const auto c : { Case { 0, "Off" }, Case { 1, "Link" }, Case { 2, "LinkAudio" }, Case { 3, "Off" }, Case { -1, "Off" } })
        EXPECT_EQ (linkModeToString (c.mode), c.text) << c.mode;

    struct TextCase
    {
        const char* text;
        int mode;
    };
    // Reading is an exact match: a different case or a trailing space falls back to 0.
    for (const auto c : { TextCase { "Link", 1 }, TextCase { "LinkAudio", 2 }, TextCase { "Off", 0 }, TextCase { "linkaudio", 0 },
                          TextCase { "link", 0 }, TextCase { "", 0 }, TextCase { "Link ", 0 } })
        EXPECT_EQ (linkModeFromString (c.text), c.mode) << c.text;
}

TEST_F (ProjectLinkTest, ListenersHearModeAndSyncChangesUntilRemoved)
{
    CountingLinkListener a, b;
    project->addLinkListener (&a);
    project->addLinkListener (&a); // once only
    project->addLinkListener (&b);
    // A null listener must be ignored; the mode change below would otherwise have to call through
    // it.
    project->addLinkListener (nullptr);

    project->setLinkMode (1);
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b.calls, 1);
    project->setLinkStartStopSync (true);
    EXPECT_EQ (a.calls, 2);

    project->removeLinkListener (&a);
    // Removing a listener that is no longer registered has no effect.
    project->removeLinkListener (&a);
    project->setLinkMode (0);
    EXPECT_EQ (a.calls, 2);
    // b heard the mode going on, the sync change and the mode going off; a missed the last of
    // these.
    EXPECT_EQ (b.calls, 3);
    project->removeLinkListener (&b);
}

TEST_F (ProjectLinkTest, LinkAudioIsLinkSoSwitchingBetweenThemTellsNobody)
{
    project->addLinkListener (&listener);
    project->setLinkMode (2);
    // Mode 2 is stored as 1, which is why asking for 1 afterwards is no change and notifies
    // nobody.
    EXPECT_EQ (project->getLinkMode(), 1);
    EXPECT_EQ (listener.calls, 1);
    project->setLinkMode (1);
    EXPECT_EQ (listener.calls, 1) << "the same mode again does nothing";
    project->setLinkMode (0);
    project->setLinkMode (0);
    EXPECT_EQ (listener.calls, 2);
    project->removeLinkListener (&listener);
}

TEST_F (ProjectLinkTest, ModesFoldToOffOrLinkAndPeersCountOnlyWhileLinkIsOn)
{
    struct Case
    {
        int requested, stored;
    };
    for (const auto c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 1 }, Case { 7, 0 }, Case { -1, 0 } })
    {
        project->setLinkMode (c.requested);
        EXPECT_EQ (project->getLinkMode(), c.stored) << c.requested;
        EXPECT_EQ (project->getLinkPeerCount(), 0);
        // The host is attached to a Link object exactly when the stored mode is 1, so the unknown
        // modes 7 and -1 also detach it after mode 2.
        EXPECT_EQ (host().getAttached() != nullptr, c.stored == 1) << c.requested;
    }
}

TEST_F (ProjectLinkTest, TestProgramProjectsNeverJoinTheNetworkSession)
{
    // An assertion that ends the test here, because turning Link on below could otherwise join a
    // real session.
    ASSERT_FALSE (OrvelProject::areLinkSessionsAllowed()) << "the test program switches Link sessions off";
    project->setLinkMode (1);
    project->setLinkStartStopSync (true);
    EXPECT_FALSE (project->getEdit()->getAbletonLink().isEnabled());
    // A replacement edit brings its own Link object, which must stay disabled too although the
    // project's mode is still on.
    project->createDefaultEdit();
    EXPECT_FALSE (project->getEdit()->getAbletonLink().isEnabled());
}

// The edit's Link object, disabled, reports requests straight back on the message thread: the
// project's own round trip through Link can be followed without a network.
TEST_F (ProjectLinkTest, WithSyncOffPlayStartsAtOnceAndWithSyncOnItWaitsForLink)
{
    project->setLinkMode (1);
    project->play();
    EXPECT_TRUE (project->isPlaying()) << "start/stop sync is off";
    project->stop();
    EXPECT_FALSE (project->isPlaying());

    project->setLinkStartStopSync (true);
    project->play();
    // With sync on, play() leaves the transport stopped; it starts later, when the request comes
    // back as a report.
    EXPECT_FALSE (project->isPlaying()) << "only Link was asked";
    EXPECT_TRUE (waitFor ([&] { return project->isPlaying(); }, 2000)) << "Link's answer starts the transport";

    project->stop();
    // Stopping takes the same round trip, so the transport still runs right after the call.
    EXPECT_TRUE (project->isPlaying());
    EXPECT_TRUE (waitFor ([&] { return ! project->isPlaying(); }, 2000));

    // Link off: local again, whatever the sync flag says.
    project->setLinkMode (0);
    // The sync flag is still on from above; mode 0 alone makes play() act at once.
    project->play();
    EXPECT_TRUE (project->isPlaying());
}

TEST_F (ProjectLinkTest, TempoChangesGoThroughLinkAndComeBackToClockAndEdit)
{
    project->setLinkMode (1);
    project->setTempo (133.0);
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 120.0) << "not before Link reports it";
    ASSERT_TRUE (waitFor ([&] { return std::abs (project->getClock().getTempo() - 133.0) < 1.0e-6; }, 2000));
    EXPECT_DOUBLE_EQ (project->getTempo(), 133.0);
    // The report must reach the edit's tempo sequence as well as the clock, or the two would run
    // at different speeds.
    EXPECT_NEAR (project->getEdit()->getTempoSequence().getStartBpm(), 133.0, 1.0e-6);
    EXPECT_NEAR (project->getEditTempo(), 133.0, 1.0e-6);
}

TEST_F (ProjectLinkTest, ReportedTempoIsClampedAndANonFiniteOneReappliesTheCurrentTempo)
{
    project->setLinkMode (1);
    struct Case
    {
        double reported, stored;
    };
    // Finite reports are clamped to 20..999, so 5000 gives 999 and 3 gives 20. The order matters:
    // the non-finite cases expect 20 because the case before them left that as the project's
    // tempo.
    for (const auto c : { Case { 140.0, 140.0 }, Case { 5000.0, 999.0 }, Case { 3.0, 20.0 },
                          Case { std::numeric_limits<double>::quiet_NaN(), 20.0 },
                          Case { -std::numeric_limits<double>::infinity(), 20.0 } })
    {
        // Moving the clock to 77 separates reapplying the tempo from ignoring the report: were a
        // NaN merely dropped, the clock would stay at 77.
        project->getClock().setTempo (77.0); // drifted away: the report puts it back
        host().linkTempoChanged (c.reported);
        EXPECT_DOUBLE_EQ (project->getTempo(), c.stored) << c.reported;
        EXPECT_DOUBLE_EQ (project->getClock().getTempo(), c.stored) << c.reported;
        EXPECT_NEAR (project->getEdit()->getTempoSequence().getStartBpm(), c.stored, 1.0e-6) << c.reported;
    }
}

TEST_F (ProjectLinkTest, APhaseAdjustmentBeforePlaybackMovesNothing)
{
    project->setLinkMode (1);
    const double clockBeat = project->getClock().getBeat();
    const double position = project->getEdit()->getTransport().getPosition();
    host().linkPositionAdjusted (0.5);
    project->getClock().processTick (0.0); // a pending nudge would land here
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), clockBeat);
    EXPECT_DOUBLE_EQ (project->getEdit()->getTransport().getPosition(), position);
}

TEST_F (ProjectLinkTest, LinkFollowsTheProjectToEachNewEditAndLeavesWithIt)
{
    project->setLinkMode (1);
    project->setLinkStartStopSync (true);
    // Attachment is compared by address, since each edit has a Link object of its own.
    ASSERT_EQ (host().getAttached(), &project->getEdit()->getAbletonLink());

    project->addLinkListener (&listener);
    project->clearProject();
    EXPECT_EQ (project->getLinkMode(), 1) << "clearing keeps Link on";
    EXPECT_EQ (host().getAttached(), &project->getEdit()->getAbletonLink()) << "on the new edit";
    // The sync setting belongs to the project and is carried over to the new edit's Link object.
    EXPECT_TRUE (project->getEdit()->getAbletonLink().isStartStopSyncEnabled());
    EXPECT_EQ (listener.calls, 2) << "off, then on again";

    // The new edit's session answers: a synced play goes through it.
    project->play();
    EXPECT_TRUE (waitFor ([&] { return project->isPlaying(); }, 2000));
    project->stopPlayback();

    project->releaseCurrentEdit (false);
    // The host must let go before the edit is destroyed, as the Link object it listens to belongs
    // to that edit.
    EXPECT_EQ (host().getAttached(), nullptr) << "releasing the edit stops listening first";
    EXPECT_EQ (project->getLinkPeerCount(), 0);
    project->createDefaultEdit();
    // The mode outlives the release: a new edit is attached without another setLinkMode call.
    EXPECT_EQ (host().getAttached(), &project->getEdit()->getAbletonLink());

    // Destroying the project turns Link off (its listeners hear it once more).
    project.reset();
    // The count was 2 after clearing, so releasing and recreating the edit told nobody and
    // destruction adds the one call. The listener is still registered then, which works because
    // the fixture declares it before the project.
    EXPECT_EQ (listener.calls, 3);
}

// Two projects in one Link session on a private loopback network (a child process in its own
// network namespace, so nothing leaves this machine's sandbox).
TEST (ProjectLinkSession, TwoProjectsShareTempoAndStartStop)
{
    const auto result = runProcess ({ helperPath(), "link-projects" });
    // Exit code 77 is the helper's way of saying the sandbox can't run the session; other non-zero
    // codes are failures.
    if (result.exitCode == 77)
        GTEST_SKIP() << "Link needs multicast on a private loopback, which this sandbox cannot give: " << result.out;
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;

    // Each output line is a key followed by numbers, so "tempo 1 2" would be stored as tempo ->
    // {1, 2}. Reading a line stops at the first word that isn't a number, and lines with the same
    // key are joined.
    std::map<std::string, std::vector<double>> lines;
    std::istringstream in (result.out);
    for (std::string line; std::getline (in, line);)
    {
        std::istringstream words (line);
        std::string key;
        words >> key;
        for (double v; words >> v;)
            lines[key].push_back (v);
    }

    // Looking up a key that was not printed creates an empty list, so the size is asserted before
    // any element is read.
    ASSERT_EQ (lines["project-peers"].size(), 3u) << result.out;
    ASSERT_EQ (lines["project-peers"][0], 1.0) << "the projects never found each other:\n" << result.out;

    const auto& tempo = lines["tempo"];
    ASSERT_EQ (tempo.size(), 5u) << result.out;
    EXPECT_EQ (tempo[0], 1.0) << "a's tempo reached b's clock: " << result.out;
    EXPECT_NEAR (tempo[2], 133.0, 0.01);
    EXPECT_NEAR (tempo[3], 133.0, 0.01) << "b's project tempo";
    EXPECT_NEAR (tempo[4], 133.0, 0.01) << "b's edit";

    ASSERT_EQ (lines["wild-tempo"].size(), 3u) << result.out;
    EXPECT_EQ (lines["wild-tempo"][0], 1.0) << result.out;
    // 999 is the upper tempo limit, the same one a report of 5000 is held to in the single-project
    // test.
    EXPECT_NEAR (lines["wild-tempo"][1], 999.0, 0.01);

    EXPECT_EQ (lines["start-from-a"], (std::vector<double> { 1.0, 1.0, 1.0 })) << result.out;
    EXPECT_EQ (lines["stop-from-b"], (std::vector<double> { 1.0, 0.0, 0.0 })) << result.out;
    EXPECT_EQ (lines["unsynced-play"], (std::vector<double> { 1.0, 0.0 })) << result.out;

    ASSERT_EQ (lines["after-clear"].size(), 3u) << result.out;
    EXPECT_EQ (lines["after-clear"][0], 1.0) << "the cleared project is back in the session: " << result.out;
    EXPECT_EQ (lines["after-clear"][1], 1.0) << result.out;
}

} // namespace orvel::test::projectLinkTest
