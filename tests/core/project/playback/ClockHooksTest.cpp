/*
 * Drives a project's transport by hand and checks which clock hooks run at a step or in the timer
 * pass, in what order, and what they do to tempo, modulation and sounding notes. Tests set fields
 * on the fake hosts, hand them over with install(), then trigger a clock step through processTick
 * or the pass through callbackTimerTick. The hosts share one log, so comparing it with a list
 * checks order as well as presence. The tests of the project's own timer wait for a condition
 * instead of calling the pass.
 */
#include "core/project/playback/TransportTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "composition/sources/PatternTestSupport.h"

#include "composition/sources/Pattern.h"
#include "support/PostedMessages.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvel::test::clockHooksTest
{
namespace
{

// The base supplies the project, the fake hosts and the message poster. logged() tells only that a
// call happened since the log was last cleared, not when or how often; where order matters the
// whole log is compared.
struct ClockHooksTest : SteppedProjectTest
{
    // Tests set the host fields first and then call this, again in each round of a loop, so the
    // project starts from the new values.
    void install() { project->setTransportHosts (hosts.all()); }
    bool logged (const std::string& call) { return std::find (hosts.log.begin(), hosts.log.end(), call) != hosts.log.end(); }
};

//==============================================================================
TEST_F (ClockHooksTest, PreTickRunsItsStepsInOrderThenPostTickDrivesMidiClock)
{
    install();
    auto* instrument = addInstrument (*project, "Keys");
    instrument->addParameter ("probe", "Probe", 0.0f, 1.0f, 0.5f);
    instrument->findParameter ("probe")->setModulation (0.3f);

    // The offset of 0.3 set above plays the part of one left by an earlier step, so reading 0
    // after this tick proves the reset.
    project->getClock().processTick (0.25);

    // An exact list, so an extra, absent or moved hook fails. Node bases and sources are synced
    // before mod.process, the results are applied after it, and the MIDI clock comes last.
    const CallLog expected { "midi.taps",       "arrangement.step", "conductor.advance", "scenes.advance",
                             "mod.syncNodeBases", "mod.syncSources", "mod.tempoBase",    "mod.automation",
                             "mod.process",     "mod.applyNodes",   "mod.applyPlugins",  "mod.applyMix",
                             "mod.applyGranular", "midi.clock.run" };
    EXPECT_EQ (hosts.log, expected);
    EXPECT_FLOAT_EQ (instrument->findParameter ("probe")->getModulation(), 0.0f) << "offsets start from 0 each step";
    EXPECT_DOUBLE_EQ (hosts.modulation.tempoBase, 120.0);
    EXPECT_NEAR (hosts.modulation.lastProcessSeconds, 0.125, 1.0e-12); // a quarter beat at 120 BPM

    auto& metronome = project->getMetronome();
    EXPECT_DOUBLE_EQ (metronome.getBeat(), 0.25);
    EXPECT_DOUBLE_EQ (metronome.getTempo(), 120.0);
    EXPECT_TRUE (metronome.isPlaying());
}

// Covers both ways of having nothing to step: sections present but the arrangement off, and the
// arrangement on with no sections. Checking mod.process as well keeps a tick that ran no hooks at
// all from passing.
TEST_F (ClockHooksTest, AnEmptyOrDisabledArrangementIsNotStepped)
{
    for (const auto& [enabled, sections] : { std::pair { false, 2 }, std::pair { true, 0 } })
    {
        hosts.arrangement.enabled = enabled;
        hosts.arrangement.sections = sections;
        install();
        // Cleared after install(), so neither the previous round nor the installing itself can
        // leave a call that the checks below would find.
        hosts.log.clear();
        project->getClock().processTick (0.1);
        EXPECT_FALSE (logged ("arrangement.step"));
        EXPECT_TRUE (logged ("mod.process"));
    }
}

TEST_F (ClockHooksTest, WhileTheSongPlaysOnlyTheTapsTheSceneTransitionsAndTheSongTempoRun)
{
    hosts.song.enabled = true;
    // Modulation asks for the tempo here, so the checks below show that the Song takes precedence
    // over it.
    hosts.modulation.tempoDriven = true;
    install();
    project->setSongTempoMap (std::make_shared<FixedTempoMap> (96.0));
    project->getClock().processTick (0.1);

    // A scene recall waiting for its bar line goes on while the Song plays.
    EXPECT_EQ (hosts.log, CallLog ({ "midi.taps", "mod.clearPlugins", "scenes.advance", "midi.clock.run" }))
        << "the song drives the plug-in parameters: their modulation is taken off";
    EXPECT_FALSE (project->isTempoDrifting());
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 96.0);
    EXPECT_DOUBLE_EQ (project->getEdit()->getTransport().getPlaybackSpeedRatio(), 1.0);

    // Without a map the project tempo is followed.
    project->setSongTempoMap (nullptr);
    // The clock stands at 96 from the tick before, so reaching 120 shows that dropping the map
    // takes effect at the next step.
    project->getClock().processTick (0.1);
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 120.0);

    // With Link on the tempo is Link's: the map is not read.
    hosts.link.on = true;
    install();
    project->setSongTempoMap (std::make_shared<FixedTempoMap> (150.0));
    // If the map were read the clock would go to 150; it stays at the project's 120.
    project->getClock().processTick (0.1);
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 120.0);
    // The test does not clear the log, so this covers all three ticks.
    EXPECT_FALSE (logged ("conductor.advance"));
}

TEST_F (ClockHooksTest, TempoDriftsBelowTheThresholdAreIgnored)
{
    struct Case
    {
        bool driven;
        double target, clockBefore;
        bool linkOn;
        double expectedClock;
    };
    // The threshold lies between 0.005 and 0.02 BPM: a target of 120.005 leaves the clock at 120,
    // while 120.02 moves it. The undriven rows apply the same rule to the way back, so 120.005
    // stays and 119.98 returns to 120. In the last row Link is on and the target of 140 is not
    // followed.
    const Case cases[] = {
        { true, 120.005, 120.0, false, 120.0 },   { true, 120.02, 120.0, false, 120.02 },
        { true, 119.995, 120.0, false, 120.0 },   { true, 119.98, 120.0, false, 119.98 },
        { false, 0.0, 120.005, false, 120.005 }, { false, 0.0, 119.98, false, 120.0 },
        { true, 140.0, 120.0, true, 120.0 },
    };

    for (const auto& c : cases)
    {
        hosts.modulation.tempoDriven = c.driven;
        hosts.modulation.tempoTarget = c.target;
        hosts.link.on = c.linkOn;
        install();
        // Set after install() and just before the tick, so each row starts from its own tempo and
        // not from where the row before ended.
        project->getClock().setTempo (c.clockBefore);

        project->getClock().processTick (0.01);
        SCOPED_TRACE (std::to_string (c.target) + " from " + std::to_string (c.clockBefore));
        EXPECT_DOUBLE_EQ (project->getClock().getTempo(), c.expectedClock);
        // Follows the modulation alone: it is true in the Link row too, although the clock does
        // not move there.
        EXPECT_EQ (project->isTempoDriftActive(), c.driven);
        // The indicator also needs Link off and a clock really away from the project tempo.
        EXPECT_EQ (project->isTempoDrifting(), c.driven && ! c.linkOn && std::abs (c.expectedClock - 120.0) > 0.01);
    }
}

TEST_F (ClockHooksTest, TheSixtyHertzPassMovesModulationOnlyWhileStopped)
{
    hosts.modulation.tempoDriven = true;
    hosts.modulation.tempoTarget = 133.0;
    install();

    // Playback has not been started, so the pass itself does the modulation work. It processes
    // with 0 seconds, which refreshes the values without letting time go by, and leaves the
    // requested 133 BPM alone.
    project->callbackTimerTick();
    EXPECT_EQ (hosts.log, CallLog ({ "mod.refreshPlugins", "mod.syncNodeBases", "mod.syncSources", "mod.process",
                                     "mod.applyNodes", "mod.applyPlugins", "mod.applyMix", "mod.applyGranular",
                                     "midi.taps", "midi.clock.stopped" }));
    EXPECT_DOUBLE_EQ (hosts.modulation.lastProcessSeconds, 0.0);
    EXPECT_TRUE (project->isTempoDriftActive());
    EXPECT_FALSE (project->isTempoDrifting()) << "the clock has not moved away from the project tempo";
    EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 120.0) << "the stopped pass never touches the tempo";

    hosts.log.clear();
    hosts.song.recording = true;
    project->startPlayback();
    // Drops whatever startPlayback() logged, so the comparison below sees the pass alone.
    hosts.log.clear();
    project->callbackTimerTick();
    EXPECT_EQ (hosts.log, CallLog ({ "mod.refreshPlugins", "song.captureMixControls" }))
        << "while the clock runs its steps write the values; the pass only binds";
    project->stopPlayback();
}

TEST_F (ClockHooksTest, TheProjectTimerRunsTheStoppedPassOnItsOwn)
{
    install();
    // Nothing is ticked by hand, so the call can only come from the project's timer.
    ASSERT_TRUE (engine::test::waitFor ([&] { return logged ("mod.process"); }, 2000));
}

// A stopped project with an instrument lets its pass rest (twice a second): the clock's steps
// hand an instrument's modulated gain and pan to its track, so the pass has nothing to hand on.
// A start wakes the pass at once, and once stopped it rests again.
TEST_F (ClockHooksTest, AStoppedProjectWithAnInstrumentLetsItsPassRest)
{
    auto* instrument = addInstrument (*project, "Keys");
    ASSERT_NE (instrument, nullptr);
    EXPECT_TRUE (engine::test::waitFor ([&] { return project->isCallbackPassResting(); }, 5000));

    project->startPlayback();
    // No wait before this check: the start itself must end the rest, not a later timer callback.
    EXPECT_FALSE (project->isCallbackPassResting()) << "a playing project runs its pass at full rate";

    // Puts a gain offset in place before the step and the stop, so the pass has to come to rest
    // again even after modulation was in use.
    instrument->findParameter ("gain")->setModulation (-3.0f);
    project->getClock().processTick (0.1);
    project->stopPlayback();
    project->callbackTimerTick();
    EXPECT_TRUE (engine::test::waitFor ([&] { return project->isCallbackPassResting(); }, 5000));
}

// The main window's tick can take a resting project's pass: the project's own timer then runs
// no pass while it rests (over many framework timer callbacks nothing is logged), the tick runs
// it, and work (a start) brings the full rate back at once, on the project's own timer.
TEST_F (ClockHooksTest, AnOutsideTickThatTakesTheRestingPassStopsTheProjectsOwnTimerWhileItRests)
{
    install();
    ASSERT_TRUE (engine::test::waitFor ([&] { return project->isCallbackPassResting(); }, 5000));
    project->takeRestingPassIntoTick();
    EXPECT_TRUE (project->isCallbackPassResting());

    // True if the project's own timer ran no pass during the wait. It clears the log first, so it
    // can be used again after passes that were expected.
    const auto noOwnPass = [&]
    {
        hosts.log.clear();
        runTimerCallbacks (60, 20, [&] { return logged ("mod.process"); });   // over two resting periods
        return ! logged ("mod.process");
    };
    EXPECT_TRUE (noOwnPass()) << "the project's own timer runs no resting pass";
    project->restingPassTick();
    EXPECT_TRUE (logged ("mod.process")) << "the tick runs the pass";

    project->startPlayback();
    EXPECT_FALSE (project->isCallbackPassResting()) << "a playing project runs its pass at full rate";
    hosts.log.clear();
    // Waits for mod.refreshPlugins because a pass during playback does not log mod.process.
    EXPECT_TRUE (engine::test::waitFor ([&] { return logged ("mod.refreshPlugins"); }, 2000)) << "on its own timer";
    project->stopPlayback();
    EXPECT_TRUE (engine::test::waitFor ([&] { return project->isCallbackPassResting(); }, 5000));
    // takeRestingPassIntoTick() was called once, before the start, so the handover has to survive
    // a start and a stop.
    EXPECT_TRUE (noOwnPass()) << "resting again, the pass stays with the tick";
}

//==============================================================================
/** Reaching the end beat stops the whole transport, and every sounding note ends. */
TEST_F (ClockHooksTest, ReachingTheEndBeatStopsClockEngineAndSoundingNotes)
{
    hosts.arrangement.bars = 1.0; // a plain arrangement of one bar: the end is beat 4
    install();
    // Works out the end beat from the installed arrangement, so the bar count and install() have
    // to come first.
    project->updateArrangementEndBeat();
    ASSERT_DOUBLE_EQ (project->getClock().getEndBeat(), 4.0);

    auto* instrument = addInstrument (*project, "Keys");
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    pattern->name = "Riff";
    pattern->addNote (makeNote (0.0, 1.0, 60));
    pattern->addNote (makeNote (2.5, 1.0, 64));
    pattern->addNote (makeNote (3.5, 2.0, 67)); // still sounding at the end
    connect (*pattern, 0, *instrument, 0);
    {
        // The note sink and the clock assignment are set under the graph lock, in one piece.
        const juce::ScopedLock lock (project->getGraphLock());
        pattern->onNoteEvent = project->makeNoteSink (*pattern);
        project->getClock().assignNode (pattern, 0);
    }

    project->startPlayback();
    ASSERT_TRUE (project->getEdit()->getTransport().isPlaying());
    // 2200 ms at 120 BPM would be 4.4 beats; the clock has to halt at exactly 4.0.
    project->getClock().advanceByMilliseconds (2200); // past beat 4 at 120 BPM
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 4.0);
    // Reaching the end posts a single message, and running it by hand completes the stop before
    // the checks.
    ASSERT_EQ (poster.queue.size(), 1u);
    poster.runAll();

    EXPECT_FALSE (project->isPlaying());
    EXPECT_FALSE (project->getEdit()->getTransport().isPlaying());
    EXPECT_FALSE (project->getMetronome().isPlaying());
    EXPECT_TRUE (logged ("midi.clock.stopped"));

    engine::MidiMessageArray list;
    list.reserve (engine::LiveMidiQueue::capacity);
    instrument->getTrack()->getLiveMidiQueue().drainInto (list);
    // Counts up at a note-on and down at a note-off, so 0 means each start was matched. Note 67
    // starts at 3.5 and would last to 5.5, so its note-off has to come from the stop.
    std::map<int, int> sounding;
    bool allNotesOffAfterLastNoteOn = false;
    for (int i = 0; i < list.size(); ++i)
    {
        const auto m = list.getMessage (i);
        if (m.isNoteOn())
        {
            ++sounding[m.getNoteNumber()];
            // A later note-on takes the flag back, so it ends true only if an all-notes-off
            // follows the last note started.
            allNotesOffAfterLastNoteOn = false;
        }
        else if (m.isNoteOff())
            --sounding[m.getNoteNumber()];
        else if (m.isAllNotesOff())
            allNotesOffAfterLastNoteOn = true;
    }
    EXPECT_EQ (sounding, (std::map<int, int> { { 60, 0 }, { 64, 0 }, { 67, 0 } })) << "a note-off for every note-on";
    EXPECT_TRUE (allNotesOffAfterLastNoteOn);
}

} // namespace
} // namespace orvel::test::clockHooksTest
