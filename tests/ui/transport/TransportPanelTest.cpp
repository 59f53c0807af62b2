/*
 * Checks the transport bar from its text formatting up to real clicks, drags, wheel turns and
 * typing. Tests that only read labels or trigger buttons build the panel bare; those that need
 * mouse input or a showing component put it on a window. The clock has no thread, so time moves by
 * processTick() and labels follow at updateDisplays() or at a frame. Button clicks and Link status
 * changes arrive as posted messages, so a test pumps before it reads their effect. Arrangements
 * and modulation sources are lent to the project as plain pointers and taken back before they are
 * destroyed.
 */
#include "TestSupport.h"
#include "core/project/ProjectTestSupport.h"
#include "song/SongArrangement.h"
#include "support/SyntheticInput.h"
#include "ui/framework/Announce.h"
#include "support/PostedMessages.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/transport/LabelTyping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::test::transportPanelTest
{

/** An enabled arrangement of consecutive sections, each a name and a length in bars. */
std::unique_ptr<SongArrangement> makeArrangement (std::initializer_list<std::pair<const char*, int>> sections)
{
    // The project stores only a pointer to what it is given, so the caller keeps the returned
    // owner alive and detaches it from the project before it goes.
    auto arrangement = std::make_unique<SongArrangement>();
    for (const auto& [name, bars] : sections)
    {
        SongArrangement::Section s;
        s.name = name;
        s.lengthBars = bars;
        arrangement->addSection (s);
    }
    arrangement->setEnabled (true);
    return arrangement;
}

/** Automation sources that record when told to, and drift sources that are only counted. */
struct FakeSources : ModulationSourceHost
{
    // The length of the recording list is the number of sources. The message list is read with the
    // same index and without a bounds check, so a test that has sources fills both to the same
    // length.
    int getNumAutomationSources() const override { return (int) recording.size(); }
    bool isAutomationSourceRecording (int index) const override { return recording[(size_t) index]; }
    void startAutomationRecording (int index) override { recording[(size_t) index] = true; }
    void stopAutomationRecording (int index) override
    {
        recording[(size_t) index] = false;
        ++stops;
    }
    juce::String finishFullAutomationTake (int index) override
    {
        // std::exchange returns the message and leaves an empty string behind, so a second call
        // for the same source reports nothing.
        return std::exchange (fullTakeMessages[(size_t) index], juce::String());
    }
    juce::String addTempoDriftSource (int kind) override
    {
        driftKinds.push_back (kind);
        return "drift" + juce::String (kind);
    }

    std::vector<bool> recording;
    /** Per source: the message of a take that stopped at its size limit, handed out once. */
    std::vector<juce::String> fullTakeMessages;
    int stops = 0;
    std::vector<int> driftKinds;
};

/** A project on a device-less engine with a clock that only moves when the test steps it. */
struct TransportFixture
{
    TransportFixture()
    {
        // With the thread off, start() only marks the clock as playing; the position changes when
        // a test calls processTick().
        project->getClock().setUsesTimerThread (false);
    }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
};

/** The panel on a window of its own, so that synthesized input reaches it. */
struct ShownPanel
{
    // The window needs a desktop peer for input and must be visible for the panel to count as
    // showing. It is brought to the front and the messages are pumped, so that setup events are
    // over before the test begins.
    explicit ShownPanel (OrvelProject* project, int width = 1200, int height = 60) : panel (project)
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (50, 50, width, height);
        panel.setBounds (0, 0, width, height);
        window.addAndMakeVisible (panel);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        pumpUiMessages (30);
    }

    ~ShownPanel()
    {
        // Open menus are closed first and given time to go while the window still exists. The
        // look-and-feel is detached last, before the member it points to is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUiMessages (20);
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    TransportPanel panel;
};

/** Counts the text changes of a label (asynchronous, so pump before reading). */
struct TextWatch : juce::Value::Listener
{
    // Copying the label's Value shares its underlying source, so this listener hears the label's
    // own changes. JUCE delivers them later and merges several into one, so the counter holds
    // notifications, not single writes.
    explicit TextWatch (juce::Label& label) : value (label.getTextValue()) { value.addListener (this); }
    ~TextWatch() override { value.removeListener (this); }
    void valueChanged (juce::Value&) override { ++changes; }

    juce::Value value;
    int changes = 0;
};

void sendWheel (juce::Component& component, float deltaY, juce::ModifierKeys mods = {})
{
    // The event goes to the middle of the component, converted to the coordinates of its window's
    // peer. A component that is on no window has no peer and fails here, which ends the helper but
    // not the test.
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    const auto inPeer = peer->globalToLocal (component.localPointToGlobal (component.getLocalBounds().toFloat().getCentre()));
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::Time::currentTimeMillis(), wheel);
    juce::ModifierKeys::currentModifiers = {};
}

void dragVertically (juce::Component& component, float dy, juce::ModifierKeys extra = {})
{
    // The sequence is a move, a press, two drag steps and a release, with the extra modifiers held
    // throughout. A negative dy drags upwards. Two steps let a test tell one report for each drag
    // from one for each step.
    const auto centre = component.getLocalBounds().toFloat().getCentre();
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier).withFlags (extra.getRawFlags());
    sendMouseEvent (component, centre, extra);
    sendMouseEvent (component, centre, down);
    sendMouseEvent (component, centre.translated (0.0f, dy / 2.0f), down);
    sendMouseEvent (component, centre.translated (0.0f, dy), down);
    sendMouseEvent (component, centre.translated (0.0f, dy), extra);
    juce::ModifierKeys::currentModifiers = {};
}

//==============================================================================
TEST (TransportPanel, PositionTextsFromBeatsAndSeconds)
{
    struct Case
    {
        double beat;
        int beatsPerBar;
        const char* bars;
    };
    // Bars and beats count from 1 and a beat has 960 ticks. Beat 5.5 in 4/4 is bar index 1 with
    // 1.5 beats over, hence 2|2|480. Ticks are cut off, not rounded: 0.999 * 960 is 959.04 and
    // shows 959. A position that is not a number reads as the start.
    const Case barCases[] = { { 0.0, 4, "1|1|000" },   { 5.5, 4, "2|2|480" }, { 3.999, 4, "1|4|959" },
                              { 12.25, 3, "5|1|240" }, { 4.0, 4, "2|1|000" }, { std::nan (""), 4, "1|1|000" } };
    for (const auto& c : barCases)
        EXPECT_EQ (TransportPanel::formatBars (c.beat, c.beatsPerBar), c.bars) << c.beat;

    struct TimeCase
    {
        double seconds;
        const char* text;
    };
    // Milliseconds are cut off too, so 59.9995 does not roll over to the next minute. Minutes keep
    // counting past 60 instead of becoming hours, and infinity reads as zero.
    const TimeCase timeCases[] = { { 0.0, "0:00.000" }, { 65.25, "1:05.250" }, { 59.9995, "0:59.999" },
                                   { 3600.5, "60:00.500" }, { std::numeric_limits<double>::infinity(), "0:00.000" } };
    for (const auto& c : timeCases)
        EXPECT_EQ (TransportPanel::formatTime (c.seconds), c.text) << c.seconds;
}

TEST (TransportPanel, DisplaysFollowTheSteppedClock)
{
    TransportFixture f;
    TransportPanel panel (f.project.get());
    auto& clock = f.project->getClock();

    panel.updateDisplays();
    EXPECT_EQ (panel.barsLabel.getText(), "1|1|000");
    EXPECT_EQ (panel.timeLabel.getText(), "0:00.000");

    // At the default 120 BPM a beat lasts half a second, so 5.5 beats are 2.75 s.
    clock.processTick (5.5);
    panel.updateDisplays();
    EXPECT_EQ (panel.barsLabel.getText(), "2|2|480");
    EXPECT_EQ (panel.timeLabel.getText(), "0:02.750");

    // processTick() adds to the position, so the clock goes back to 0 before a step that is meant
    // as an absolute place. 130.5 beats are 32 whole bars and 2.5 beats, which reads as bar 33,
    // beat 3, half a beat in.
    clock.resetPosition();
    clock.processTick (130.5); // 65.25 s at 120 BPM
    panel.updateDisplays();
    EXPECT_EQ (panel.timeLabel.getText(), "1:05.250");
    EXPECT_EQ (panel.barsLabel.getText(), "33|3|480");
}

TEST (TransportPanel, SceneArrangementAddsSectionAndTotalLength)
{
    TransportFixture f;
    const auto owned = makeArrangement ({ { "Intro", 4 }, { "Verse", 8 } });
    auto& arrangement = *owned;
    f.project->setSongArrangement (&arrangement);
    TransportPanel panel (f.project.get());
    auto& clock = f.project->getClock();

    clock.processTick (8.0); // bar index 2, 4 s in; 12 bars of 4 beats at 120 BPM last 24 s
    panel.updateDisplays();
    EXPECT_EQ (panel.timeLabel.getText(), "0:04.000  Intro (3/4)");
    EXPECT_EQ (panel.barsLabel.getText(), "3|1|000 / 0:24");

    // 8 + 12 is beat 20, or 10 s. The intro covers bar indices 0 to 3, so index 5 is 5 - 4 = 1
    // within the verse and shows as 2 of 8.
    clock.processTick (12.0); // bar index 5: the second bar of "Verse"
    panel.updateDisplays();
    EXPECT_EQ (panel.timeLabel.getText(), "0:10.000  Verse (2/8)");

    // Beat 60 lies beyond the 12 bars. The section's name and count vanish but the two separating
    // spaces stay, because the arrangement is still active; the total length stays as well.
    clock.processTick (40.0); // bar index 15: past every section
    panel.updateDisplays();
    EXPECT_EQ (panel.timeLabel.getText(), "0:30.000  ");
    EXPECT_EQ (panel.barsLabel.getText(), "16|1|000 / 0:24");

    arrangement.setEnabled (false);
    panel.updateDisplays();
    EXPECT_EQ (panel.timeLabel.getText(), "0:30.000");
    EXPECT_EQ (panel.barsLabel.getText(), "16|1|000");

    arrangement.clear();
    arrangement.setEnabled (true); // enabled but empty counts as inactive
    panel.updateDisplays();
    EXPECT_EQ (panel.timeLabel.getText(), "0:30.000");
    // The arrangement is declared after the fixture and so destroyed before it. The project has to
    // drop its pointer while the arrangement still exists.
    f.project->setSongArrangement (nullptr);
}

TEST (TransportPanel, AnIdleBarWritesNoLabel)
{
    TransportFixture f;
    TransportPanel panel (f.project.get());
    f.project->getClock().processTick (2.0);
    panel.updateDisplays();
    pumpUiMessages (30); // the first texts' notices arrive before the watch starts

    TextWatch time (panel.timeLabel), bars (panel.barsLabel), tempo (panel.tempoLabel);
    // Thirty refreshes with nothing changed must write no text at all, since a written label would
    // cost a notification and a repaint on each frame.
    for (int frame = 0; frame < 30; ++frame)
        panel.updateDisplays();
    pumpUiMessages (30);
    EXPECT_EQ (time.changes, 0);
    EXPECT_EQ (bars.changes, 0);
    EXPECT_EQ (tempo.changes, 0);

    // The same watch sees a real change.
    f.project->getClock().processTick (0.5);
    // The label shows whole BPM cut off, not rounded, so 133.7 reads 133. The three labels change
    // once each, which also proves that the zeros above were not caused by a deaf listener.
    f.project->getClock().setTempo (133.7);
    panel.updateDisplays();
    pumpUiMessages (30);
    EXPECT_EQ (time.changes, 1);
    EXPECT_EQ (bars.changes, 1);
    EXPECT_EQ (tempo.changes, 1);
    EXPECT_EQ (panel.tempoLabel.getText(), "133");
}

TEST (TransportPanel, FrameClockRefreshesOnlyAShowingBar)
{
    TransportFixture f;
    // This bar is never put on a window, so it does not count as showing, although it shares the
    // project with the visible one.
    TransportPanel hidden (f.project.get());
    EXPECT_FALSE (hidden.wantsFrame());

    ASSERT_TRUE (displayAvailable());
    ShownPanel shown (f.project.get());
    EXPECT_TRUE (shown.panel.wantsFrame());
    f.project->getClock().start(); // runs without its thread: the test steps it
    shown.panel.refreshActivity();
    hidden.refreshActivity();
    f.project->getClock().processTick (5.5);
    // Calling the pump's timer callback runs one frame at once, without waiting for real time.
    // Both bars were told of the activity, so only their visibility can make the difference.
    UiFrameClock::Pump::instance().timerCallback(); // a frame: both bars are due at once
    EXPECT_EQ (shown.panel.barsLabel.getText(), "2|2|480");
    EXPECT_EQ (hidden.barsLabel.getText(), "1|1|000") << "a hidden bar is not refreshed";
    f.project->getClock().stop();
}

TEST (TransportPanel, FollowsTheFrameClockOnlyWhileSomethingMoves)
{
    TransportFixture f;
    FakeSources sources;
    // One source is enough for arming to succeed; with none the arm button would refuse and the
    // take cases below could not start.
    sources.recording = { false };
    sources.fullTakeMessages = { {} };
    f.project->setModulationSources (&sources);
    UiFrameClock::Pump& clock = UiFrameClock::Pump::instance();
    ASSERT_TRUE (displayAvailable());
    ShownPanel shown (f.project.get());
    auto& panel = shown.panel;
    EXPECT_FALSE (panel.isFollowingFrames()) << "a new bar on a stopped project is at rest";
    EXPECT_FALSE (clock.isTimerRunning());

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    // The cases run in this order on one project, each second one undoing the first, so every pair
    // ends at rest. A case moved out of its pair would inherit activity from another.
    const Case cases[] = {
        { "playing", [&f] { f.project->getClock().start(); }, true },
        { "stopped", [&f] { f.project->getClock().stop(); }, false },
        { "an armed automation take", [&panel] { panel.armButton.triggerClick(); }, true },
        { "the take ended", [&panel] { panel.armButton.triggerClick(); }, false },
        { "a Link session", [&f] { f.project->setLinkMode (1); }, true },
        { "Link off", [&f] { f.project->setLinkMode (0); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        // Button clicks are delivered by the message loop, so the change takes effect only after
        // this pump, and the activity is read after that.
        pumpUiMessages (10);
        panel.refreshActivity();
        EXPECT_EQ (panel.isFollowingFrames(), c.moves);
        EXPECT_EQ (clock.isTimerRunning(), c.moves);
    }

    // While playing, the frame after the stop shows the stopped bar and leaves the clock.
    f.project->getClock().start();
    panel.refreshActivity();
    // No refreshActivity() follows this stop, so the bar still follows when the next frame comes.
    // That one frame has to paint the stopped state and then leave the clock.
    f.project->getClock().stop();
    ASSERT_TRUE (panel.isFollowingFrames());
    clock.timerCallback();
    EXPECT_FALSE (panel.playButton.getToggleState());
    EXPECT_FALSE (panel.isFollowingFrames());
    EXPECT_FALSE (clock.isTimerRunning());

    // A hidden bar at rest leaves the clock at its next due frame, without refreshing.
    f.project->getClock().start();
    panel.refreshActivity();
    f.project->getClock().stop();
    // Hiding comes after the stop and before the frame, so the due frame finds a bar that is both
    // hidden and at rest. The play button keeps its old state as proof that no refresh took place.
    panel.setVisible (false);
    clock.timerCallback();
    EXPECT_FALSE (panel.isFollowingFrames());
    EXPECT_FALSE (clock.isTimerRunning());
    EXPECT_TRUE (panel.playButton.getToggleState()) << "hidden, it was not refreshed";
    f.project->setModulationSources (nullptr);
}

//==============================================================================
TEST (TransportPanel, TempoDragAndWheelGestures)
{
    ASSERT_TRUE (displayAvailable());
    TransportFixture f;
    ShownPanel shown (f.project.get());
    auto& label = shown.panel.tempoLabel;

    // 40 px up adds 10 BPM, a quarter of a BPM per pixel. With shift the same distance adds 3, or
    // 0.075 per pixel. Setting 120 again before each gesture keeps the steps independent.
    dragVertically (label, -40.0f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 130.0);
    EXPECT_EQ (label.getText(), "130");

    f.project->setTempo (120.0);
    dragVertically (label, -40.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 123.0);

    f.project->setTempo (120.0);
    dragVertically (label, 2000.0f); // far down: held at the bar's floor
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 20.0);
    dragVertically (label, -5000.0f); // far up: held at the bar's ceiling
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 300.0);

    f.project->setTempo (120.0);
    // A wheel delta is worth 10 BPM per unit, so 0.05 is half a BPM. The tempo moves in whole
    // steps while the rest is kept: two such events make the one BPM.
    sendWheel (label, 0.05f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 120.0) << "half a BPM waits in the accumulator";
    sendWheel (label, 0.05f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 121.0);

    sendWheel (label, 1.0e9f); // a huge step counts as 5
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 126.0);
    sendWheel (label, -0.5f, juce::ModifierKeys::shiftModifier); // -1.25 with shift: -1, and -0.25 kept
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 125.0);
    sendWheel (label, std::numeric_limits<float>::quiet_NaN());
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 125.0);
    // The accumulator holds -0.25 from the shift step. Adding 1 gives 0.75, still short of a step;
    // the next 0.025 adds 0.25, which makes exactly 1 and moves the tempo from 125 to 126. Had the
    // NaN got in, no later sum could reach a step.
    sendWheel (label, 0.1f); // +1 on top of -0.25 is not a whole step yet
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 125.0) << "the accumulator survived the NaN";
    sendWheel (label, 0.025f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 126.0);

    // Wheel events elsewhere on the bar leave the tempo alone.
    sendWheel (shown.panel.timeLabel, 1.0f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 126.0);
}

TEST (TransportPanel, TypedTempoIsLimitedAndTextThatIsNoNumberChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    TransportFixture f;
    ShownPanel shown (f.project.get());
    juce::StringArray messages;
    int finishedEdits = 0;
    shown.panel.onTempoMessage = [&messages] (const juce::String& m) { messages.add (m); };
    // Only finished edits are counted, so the check below is about completed changes and would not
    // notice an unfinished report.
    shown.panel.onTempoEdited = [&finishedEdits] (bool finished) { finishedEdits += finished ? 1 : 0; };

    // Text this long is inserted in one go by the typing helper, as a paste is. It consists of
    // digits alone, yet it must be refused, and the message quotes just its beginning.
    const auto pasted = juce::String::repeatedString ("9", 10000);
    struct Case
    {
        juce::String typed;
        double tempo;
        const char* shown;
        juce::String message;   // empty: none
    };
    // The project keeps the typed fraction while the label cuts it off. Numbers outside 20 to 300
    // are limited and reported. Text that is not wholly a finite number leaves the tempo alone:
    // "1e400" is beyond the range of a double, and "12O" ends in a letter.
    const Case cases[] = {
        { "95.6", 95.6, "95", {} },
        { " +128 ", 128.0, "128", {} },
        { "97,5", 97.5, "97", {} },     // a comma as the decimal point
        { "400", 300.0, "300", "Tempo limited to 300 BPM (the bar takes 20 to 300)" },
        { "-7", 20.0, "20", "Tempo limited to 20 BPM (the bar takes 20 to 300)" },
        { "abc", 120.0, "120", "Tempo unchanged: \"abc\" is not a number of BPM" },
        { "", 120.0, "120", "Tempo unchanged: type a number of BPM" },
        { "1e400", 120.0, "120", "Tempo unchanged: \"1e400\" is not a number of BPM" },
        { "nan", 120.0, "120", "Tempo unchanged: \"nan\" is not a number of BPM" },
        { "inf", 120.0, "120", "Tempo unchanged: \"inf\" is not a number of BPM" },
        { "12O", 120.0, "120", "Tempo unchanged: \"12O\" is not a number of BPM" },
        { "1,2,3", 120.0, "120", "Tempo unchanged: \"1,2,3\" is not a number of BPM" },
        { pasted, 120.0, "120", "Tempo unchanged: \"99999999999999999999...\" is not a number of BPM" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 30).toStdString());
        // Starting each case from 120 makes "unchanged" readable from the result, and the edit
        // count relies on it: a case that expects 120 expects no edit.
        f.project->setTempo (120.0);
        messages.clear();
        finishedEdits = 0;
        typeIntoLabel (shown.panel.tempoLabel, c.typed);
        EXPECT_DOUBLE_EQ (f.project->getTempo(), c.tempo);
        EXPECT_EQ (shown.panel.tempoLabel.getText(), c.shown);
        // Joining the list also checks the number of messages, because a second one would show up
        // after a bar sign.
        EXPECT_EQ (messages.joinIntoString ("|"), c.message);
        EXPECT_EQ (finishedEdits, c.tempo != 120.0 ? 1 : 0) << "a changed tempo is one finished edit";
    }
}

TEST (TransportPanel, GesturesReportTheirTempoEdits)
{
    ASSERT_TRUE (displayAvailable());
    TransportFixture f;
    ShownPanel shown (f.project.get());
    std::vector<bool> edits;
    shown.panel.onTempoEdited = [&edits] (bool finished) { edits.push_back (finished); };
    auto& label = shown.panel.tempoLabel;

    // A drag is one finished edit, reported on release however many steps it made.
    dragVertically (label, -40.0f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 130.0);
    EXPECT_EQ (edits, std::vector<bool> { true });

    // Each wheel step is reported unfinished, for the owner to gather.
    edits.clear();
    // Each delta of 0.1 is a whole BPM, so both events change the tempo and both report false.
    sendWheel (label, 0.1f);
    sendWheel (label, 0.1f);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 132.0);
    EXPECT_EQ (edits, (std::vector<bool> { false, false }));

}

TEST (TransportPanel, RightClickOpensTheDriftMenuCtrlClickDoesNot)
{
    ASSERT_TRUE (displayAvailable());
    TransportFixture f;
    ShownPanel shown (f.project.get());
    auto& label = shown.panel.tempoLabel;
    const auto centre = label.getLocalBounds().toFloat().getCentre();

    sendMouseEvent (label, centre, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    sendMouseEvent (label, centre, {});
    pumpUiMessages (100);
    // dismissAllActiveMenus() returns whether a menu was open, so it serves as the check and also
    // clears the screen for the next click.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    sendMouseEvent (label, centre, juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (label, centre, {});
    // The menu may open on a later message: wait for it rather than for a fixed time.
    bool menuOpened = false;
    for (int waited = 0; waited < 3000 && ! menuOpened; waited += 10)
    {
        // Each round pumps a little and then probes. The probe closes the menu it finds, so none
        // is left open, and the loop gives up after 300 rounds without one.
        pumpUiMessages (10);
        menuOpened = juce::PopupMenu::dismissAllActiveMenus();
    }
    EXPECT_TRUE (menuOpened);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 120.0);
}

TEST (TransportPanel, DriftMenuSourceProposesARangeAndOutlivesThePanelSafely)
{
    TransportFixture f;
    FakeSources sources;
    f.project->setModulationSources (&sources);
    std::vector<bool> told;

    const auto findAction = [] (const juce::PopupMenu& menu, const juce::String& text)
    {
        // The iterator also descends into submenus. The action is returned as a copy, so it can be
        // called after the menu or the panel has gone. An unknown text gives an empty function,
        // which the assertion further down catches.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().action;
        return std::function<void()> {};
    };

    auto panel = std::make_unique<TransportPanel> (f.project.get());
    panel->onTempoDriftChanged = [&told] (bool added) { told.push_back (added); };
    // Building the menu without showing it gives access to its actions without a display or a
    // mouse.
    const auto menu = panel->buildTempoMenu();
    auto addLfo = findAction (menu, "Slow LFO (a ~30 s tide)");
    auto addRandom = findAction (menu, "Smooth random");
    ASSERT_TRUE (addLfo != nullptr && addRandom != nullptr);

    // The tempo is 120, so the proposed range is 20 BPM to either side, 100 to 140. Source and
    // range are in place when the owner is told.
    addLfo();
    EXPECT_EQ (sources.driftKinds, std::vector<int> { 0 });
    EXPECT_EQ (f.project->getTempoDriftRange(), (std::pair { 100.0f, 140.0f })) << "a range around 120 is proposed first";
    EXPECT_EQ (told, std::vector<bool> { true });

    // A menu still open when the panel goes acts on nothing.
    panel.reset();
    // This action was made by a panel that no longer exists. It must notice that by itself: no
    // second source is added and the callback is not called again.
    addRandom();
    EXPECT_EQ (sources.driftKinds, std::vector<int> { 0 });
    EXPECT_EQ (told.size(), 1u);
    f.project->setModulationSources (nullptr);
}

//==============================================================================
TEST (TransportPanel, TapTempoCountsTheLastFourIntervals)
{
    TransportFixture f;
    TransportPanel panel (f.project.get());
    std::uint32_t now = 100000;
    // The panel reads its time from this function, so intervals are exact and the test does not
    // wait for them.
    panel.millisecondCounter = [&now] { return now; };

    const auto tapAfter = [&] (std::uint32_t ms)
    {
        // Time moves before the click, so the argument is the interval since the previous tap. The
        // pump is needed because triggerClick() is delivered later.
        now += ms;
        panel.tapButton.triggerClick();
        pumpUiMessages (5);
    };

    tapAfter (0);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 120.0) << "one tap sets nothing";
    // 120 is also the starting tempo, so it is moved to 90 first; only the tap can then bring 120
    // back, as 60000 / 500.
    f.project->setTempo (90.0);
    tapAfter (500);
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 120.0) << "the second tap at 500 ms gives 120";
    EXPECT_EQ (panel.tempoLabel.getText(), "120");

    f.project->setTempo (90.0);
    tapAfter (2001); // a pause of 2001 ms starts a new series
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 90.0);
    // The tap at 2001 ms was the first of a new series. This one is 2000 ms later, still within
    // the limit, so the series has one interval and gives 60000 / 2000 = 30 BPM.
    tapAfter (2000); // 2000 ms still continues it
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 30.0);

    tapAfter (5000); // new series
    // Five intervals follow the first tap of the series, and the oldest, 400, drops out. The other
    // four add up to 2100 ms, a mean of 525, which is 114.29 BPM and shows as 114.
    for (std::uint32_t interval : { 400u, 500u, 500u, 500u, 600u })
        tapAfter (interval);
    EXPECT_NEAR (f.project->getTempo(), 60000.0 / 525.0, 1.0e-9) << "only 500, 500, 500, 600 count";
    EXPECT_EQ (panel.tempoLabel.getText(), "114");

    tapAfter (5000);
    tapAfter (100); // 600 BPM is held at 300
    EXPECT_DOUBLE_EQ (f.project->getTempo(), 300.0);
}

TEST (TransportPanel, ArmIsRefusedWithoutAutomationSourcesAndWatched)
{
    TransportFixture f;
    TransportPanel panel (f.project.get());

    // The project has no modulation sources yet, so the click must not leave the button lit, and
    // the tooltip gives the reason.
    panel.armButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_FALSE (panel.armButton.getToggleState());
    EXPECT_FALSE (panel.isAutomationArmed());
    EXPECT_EQ (panel.armButton.getTooltip(), TransportPanel::armRefusedTooltip);

    FakeSources sources;
    sources.recording = { false, false };
    sources.fullTakeMessages = { {}, {} };
    f.project->setModulationSources (&sources);
    panel.armButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_TRUE (panel.armButton.getToggleState());
    EXPECT_TRUE (panel.isAutomationArmed());
    EXPECT_EQ (panel.armButton.getTooltip(), TransportPanel::armTooltip);
    EXPECT_EQ (sources.recording, (std::vector<bool> { true, true }));

    // The watch keeps the arm while one source records and drops it when none does.
    sources.recording[0] = false;
    panel.updateDisplays();
    EXPECT_TRUE (panel.isAutomationArmed());
    sources.recording[1] = false;
    panel.updateDisplays();
    EXPECT_FALSE (panel.isAutomationArmed());
    EXPECT_FALSE (panel.armButton.getToggleState());

    // Arming again and clicking off stops every source.
    panel.armButton.triggerClick();
    pumpUiMessages (10);
    panel.armButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_FALSE (panel.isAutomationArmed());
    // Two stops, one for each source, both from this click: dropping the arm in the watch above
    // stopped nothing.
    EXPECT_EQ (sources.stops, 2);
    EXPECT_EQ (sources.recording, (std::vector<bool> { false, false }));

    // A take that stopped itself at its size limit drops the arm, and the arm says why.
    panel.armButton.triggerClick();
    pumpUiMessages (10);
    ASSERT_TRUE (panel.isAutomationArmed());
    // Both sources have ended, and one has left a message. The watch drops the arm as before, but
    // this time it fetches the message and uses it as the tooltip; fetching also empties it.
    sources.recording = { false, false };
    sources.fullTakeMessages[1] = "the take is full";
    panel.updateDisplays();
    EXPECT_FALSE (panel.isAutomationArmed());
    EXPECT_EQ (panel.armButton.getTooltip(), "the take is full");
    EXPECT_TRUE (sources.fullTakeMessages[1].isEmpty());
    f.project->setModulationSources (nullptr);
}

TEST (TransportPanel, PlayAndStopAnnounceAndPlayCanBeTakenOver)
{
    TransportFixture f;
    std::vector<std::pair<juce::String, juce::AccessibilityHandler::AnnouncementPriority>> heard;
    setAnnouncementObserver ([&heard] (const juce::String& text, auto priority) { heard.push_back ({ text, priority }); });

    TransportPanel panel (f.project.get());
    int requests = 0;
    panel.onPlayRequested = [&requests] { ++requests; };
    panel.playButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_EQ (requests, 1);
    EXPECT_FALSE (f.project->isPlaying()) << "the owner's callback replaces the project's play";
    panel.stopButton.triggerClick();
    pumpUiMessages (10);
    // The observer is global and holds a reference to a local list, so it is removed before that
    // list goes out of scope.
    setAnnouncementObserver ({});

    using P = juce::AccessibilityHandler::AnnouncementPriority;
    // The size is asserted before the entries are read, since a missing announcement would
    // otherwise mean indexing past the end. The first entry shows that "Playing" is announced even
    // though the owner's callback took the play over.
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[0].first, "Playing");
    EXPECT_EQ (heard[0].second, P::high);
    EXPECT_EQ (heard[1].first, "Stopped");
    EXPECT_EQ (heard[1].second, P::high);
    EXPECT_EQ (panel.playButton.getTitle(), "Play");
    EXPECT_EQ (panel.tempoLabel.getDescription(), "Current tempo in BPM");
}

TEST (TransportPanel, MetronomeControlsWriteTheMetronome)
{
    TransportFixture f;
    auto& metronome = f.project->getMetronome();
    // The values are set before the panel is built, which shows that it takes its first state from
    // the metronome. The comparison has a tolerance because 0.3f is not exactly 0.3.
    metronome.setEnabled (true);
    metronome.setGain (0.3f);
    TransportPanel panel (f.project.get());
    EXPECT_TRUE (panel.metronomeButton.getToggleState());
    EXPECT_NEAR (panel.metronomeVolume.getValue(), 0.3, 1.0e-6);

    panel.metronomeButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_FALSE (metronome.isEnabled());
    panel.metronomeVolume.setValue (0.9);
    pumpUiMessages (10);
    EXPECT_NEAR (metronome.getGain(), 0.9f, 1.0e-6f);
}

TEST (TransportPanel, NoProjectMeansEveryActionDoesNothing)
{
    TransportPanel panel (nullptr);
    // Without a project the clicks, the refresh and the tempo gesture must all return without
    // touching anything, so the labels keep the texts they were built with.
    for (auto* b : { &panel.playButton, &panel.stopButton, &panel.armButton, &panel.linkButton, &panel.tapButton })
        b->triggerClick();
    pumpUiMessages (10);
    panel.updateDisplays();
    panel.setTempoFromGesture (150.0);
    EXPECT_EQ (panel.tempoLabel.getText(), "120");
    EXPECT_EQ (panel.linkButton.getButtonText(), "Link");
    EXPECT_FALSE (panel.armButton.getToggleState());
}

//==============================================================================
TEST (TransportPanel, LinkClicksAndLateStatusPosts)
{
    TransportFixture f;
    auto panel = std::make_unique<TransportPanel> (f.project.get());

    panel->linkButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_EQ (f.project->getLinkMode(), 1);
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link (0)") << "no session here, so no peers";
    EXPECT_TRUE (panel->linkButton.getToggleState());

    // The modifier stays set across the pump, because the click is handled there and not in
    // triggerClick(). Cleared any earlier, it would be handled as a plain click and turn Link off.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    panel->linkButton.triggerClick(); // shift with Link on: start/stop sync
    pumpUiMessages (10);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_TRUE (f.project->isLinkStartStopSyncOn());
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link (0) S");

    panel->linkButton.triggerClick();
    pumpUiMessages (10);
    EXPECT_EQ (f.project->getLinkMode(), 0);
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link");
    EXPECT_FALSE (panel->linkButton.getToggleState());

    // A status change is posted, never acted on at once, also from another thread.
    f.project->setLinkMode (1);
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link") << "the refresh waits for the message loop";
    pumpUiMessages (10);
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link (0) S");
    // With the listener removed, turning the sync off does not reach the panel and its text stays
    // outdated. Only the direct call from the other thread then causes a refresh, which shows that
    // the post alone does the work.
    f.project->removeLinkListener (panel.get());
    f.project->setLinkStartStopSync (false);
    pumpUiMessages (10);
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link (0) S");
    std::thread ([p = panel.get()] { p->linkStatusChanged(); }).join();
    pumpUiMessages (10);
    EXPECT_EQ (panel->linkButton.getButtonText(), "Link (0)");

    // A post that arrives after the panel is gone does nothing.
    std::thread ([p = panel.get()] { p->linkStatusChanged(); }).join();
    panel.reset();
    pumpUiMessages (10);
    f.project->setLinkMode (0); // the project no longer calls the deleted panel
    SUCCEED();
}

TEST (TransportPanel, LinkShowsOneRealPeerWithSyncAfterAShiftClick)
{
    // The peer test runs in a helper process of its own. Exit code 77 means that Link could not
    // run there and is turned into a skip, so it is tested before the check that takes anything
    // but 0 as a failure.
    const auto result = runProcess ({ helperPath(), "transport-link" });
    if (result.exitCode == 77)
        GTEST_SKIP() << "Link needs multicast on a private loopback, which this sandbox cannot give: " << result.out;
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;
    EXPECT_NE (result.out.find ("before Link|0\n"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("mode-after-shift-click 1\n"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("text Link (1) S|1|1\n"), std::string::npos) << result.out;
}

//==============================================================================
TEST (TransportPanel, ScreenshotsPlayingWithLinkOnInDarkAndLight)
{
    ASSERT_TRUE (displayAvailable());
    for (const int theme : { 0, 1 })
    {
        ScopedTheme scopedTheme (theme);
        TransportFixture f;
        const auto arrangement = makeArrangement ({ { "Intro", 4 }, { "Drop", 8 } });
        f.project->setSongArrangement (arrangement.get());
        f.project->getMetronome().setEnabled (true);
        f.project->setLinkStartStopSync (true);
        // The tempo is set on the project and on its clock, so that both agree before the panel is
        // built.
        f.project->setTempo (128.0);
        f.project->getClock().setTempo (128.0);
        {
            // The inner block destroys the panel before the arrangement is detached and freed at
            // the end of the pass.
            ShownPanel shown (f.project.get());
            f.project->setLinkMode (1); // the bar hears it and refreshes its Link text
            f.project->getClock().start();
            // 21.75 beats are in bar index 5. The intro takes four bars, so this is the second of
            // the eight bars of "Drop".
            f.project->getClock().processTick (21.75);
            // No updateDisplays() is called here: the frames and posted messages handled during
            // this pump have to bring every label up to date.
            pumpUiMessages (120);
            EXPECT_TRUE (shown.panel.playButton.getToggleState());
            EXPECT_EQ (shown.panel.linkButton.getButtonText(), "Link (0) S");
            EXPECT_EQ (shown.panel.tempoLabel.getText(), "128");
            EXPECT_TRUE (shown.panel.timeLabel.getText().endsWith ("  Drop (2/8)")) << shown.panel.timeLabel.getText();
            const auto file = saveScreenshot (shown.window, theme == 0 ? "transport-bar-dark" : "transport-bar-light");
            EXPECT_TRUE (file.existsAsFile());
            f.project->getClock().stop();
        }
        // The arrangement is declared after the fixture and is freed first, so the project gives
        // up the pointer here, once for each theme.
        f.project->setSongArrangement (nullptr);
    }
}

} // namespace orvel::test::transportPanelTest
