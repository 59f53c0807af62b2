/*
 * Checks how a strip of lane controls and its settings popup edit one lane of a Pattern, and when
 * a lane switch takes effect. Tests that click on screen build ShownStrips, a real window with
 * four strips on one Pattern, and some add LaneTickingClock, which ticks that Pattern from a
 * second thread. Both sides share graphLock, so these tests read lane fields under it or through
 * laneCopy. Clicks and timers need the message loop, which pumpUntil runs. The remaining tests
 * drive a strip or popup directly on a local Pattern with no clock. Indices count lanes from 0,
 * while the remarks inside the tests count from 1.
 */
#include "composition/sources/PatternTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/pattern/LaneControlStrip.h"
#include "ui/pattern/LaneSettingsContent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace orvel::test::laneControlStripTest
{
namespace
{

/** Ticks a Pattern on a thread of its own the way the clock does: each step under the graph lock,
    about half a millisecond apart. */
class LaneTickingClock
{
public:
    // Keeps references only, so the Pattern and the lock must outlive the clock. The tests declare
    // ShownStrips first, which makes the clock join its thread before they are destroyed.
    LaneTickingClock (Pattern& p, juce::CriticalSection& lock, double beatsPerStep) : pattern (p), graphLock (lock)
    {
        // Started in the body rather than the initialiser list, when the flags and references the
        // loop reads are already set up.
        thread = std::thread ([this, beatsPerStep]
        {
            while (! stop.load())
            {
                if (! paused.load())
                {
                    // The lock covers the tick alone and is free during the sleep, which gives the
                    // message thread its chance to take it.
                    const juce::ScopedLock sl (graphLock);
                    pattern.tick (beatsPerStep);
                }
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    }

    ~LaneTickingClock()
    {
        // The flag has to be set before the join, or the loop would never end. The lock must not
        // be held here, as the thread may need it to finish its last tick.
        stop.store (true);
        thread.join();
    }

    /** Holds the clock still (for a check that must not race a whole beat) or lets it go on. */
    void setPaused (bool shouldPause)
    {
        const juce::ScopedLock sl (graphLock); // the tick in progress finishes first
        paused.store (shouldPause);
    }

private:
    Pattern& pattern;
    juce::CriticalSection& graphLock;
    std::atomic<bool> stop { false }, paused { false };
    std::thread thread;
};

/** The four strips of one Pattern in a window, with the edits each reported. */
struct ShownStrips
{
    ShownStrips()
    {
        // The Pattern is given the same lock the clock and the tests take, so all of them exclude
        // each other.
        pattern.nodeMutex = &graphLock;
        pattern.addNote (makeNote (0.0, 4.0, 60));
        // Notes are reported from inside the tick, so with a clock running this appends on the
        // clock's thread. Read events only while holding graphLock.
        pattern.onNoteEvent = [this] (const NoteEvent& e) { events.push_back (e); };
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (100, 100, 420, 4 * 32);
        for (int i = 0; i < 4; ++i)
        {
            strips[(size_t) i] = std::make_unique<LaneControlStrip> (i);
            auto& s = *strips[(size_t) i];
            s.setPattern (&pattern);
            // Counts reports per strip, so a test can tell a switch made at once (one report) from
            // one that was queued and then landed (two).
            s.onChange = [this, i] { ++changes[(size_t) i]; };
            s.setBounds (0, i * 32, 420, 28);
            window.addAndMakeVisible (s);
        }
        tolerateXErrors();
        window.addToDesktop (0);
        window.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownStrips()
    {
        // The strips go first, while the Pattern they point to and the window that holds them
        // still exist.
        for (auto& s : strips)
            s.reset();
        window.removeFromDesktop();
        // JUCE wants no component still using a LookAndFeel when that object is destroyed.
        window.setLookAndFeel (nullptr);
    }

    LaneControlStrip& strip (int i) { return *strips[(size_t) i]; }

    // Takes a snapshot under the lock, so a test can check several fields of one moment while the
    // clock runs. Settings travel through getSettings, the running state is copied by hand, and
    // heldNotes is not carried over: read that from the Pattern itself.
    PatternLane laneCopy (int i)
    {
        const juce::ScopedLock sl (graphLock);
        PatternLane l;
        l.loadSettings (pattern.lanes[(size_t) i].getSettings());
        l.pendingToggle = pattern.lanes[(size_t) i].pendingToggle;
        l.position = pattern.lanes[(size_t) i].position;
        l.movingForward = pattern.lanes[(size_t) i].movingForward;
        return l;
    }

    // A failed ASSERT leaves only this helper, not the calling test, which carries on with its own
    // checks.
    void clickLane (int i) { ASSERT_TRUE (clickComponent (strip (i).laneButton)); }

    /** Pumps messages until the condition holds or the time is up; the milliseconds it took. */
    template <typename Condition>
    double pumpUntil (Condition&& condition, double limitMs)
    {
        // The condition is tested before any pumping, so one that already holds costs no time. A
        // timeout is not reported as a failure, so callers check the state afterwards. A condition
        // that always returns false turns this into a plain wait with the message loop running.
        const double start = juce::Time::getMillisecondCounterHiRes();
        while (! condition() && juce::Time::getMillisecondCounterHiRes() - start < limitMs)
            pumpUiMessages (2);
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Pattern pattern;
    std::vector<NoteEvent> events;
    juce::Component window;
    std::array<std::unique_ptr<LaneControlStrip>, 4> strips;
    std::array<int, 4> changes {};
};

TEST (LaneControlStrip, SwitchesAtOnceWhenNoOtherLaneRuns)
{
    ASSERT_TRUE (displayAvailable());
    ShownStrips s;
    LaneTickingClock clock (s.pattern, s.graphLock, 0.001);

    // Lane 1 is the only one running: switching it off is immediate, and the note it sounds ends.
    s.pumpUntil ([&] { return s.pattern.getActivityCount() > 0; }, 1000.0);
    // The wait above may have timed out. Without a sounding note, the check for a note-off below
    // would prove nothing.
    ASSERT_GT (s.pattern.getActivityCount(), 0);
    s.clickLane (0);
    {
        const juce::ScopedLock sl (s.graphLock);
        EXPECT_FALSE (s.pattern.lanes[0].enabled);
        EXPECT_EQ (s.pattern.lanes[0].pendingToggle, 0);
        EXPECT_TRUE (s.pattern.lanes[0].heldNotes.empty());
        ASSERT_FALSE (s.events.empty());
        EXPECT_FALSE (s.events.back().isNoteOn);
    }
    EXPECT_FALSE (s.strip (0).laneButton.getToggleState());
    EXPECT_FALSE (s.strip (0).isTimerRunningForTest());
    EXPECT_EQ (s.changes[0], 1);

    // All off: switching lane 3 on is immediate and restarts it at the loop start, forward.
    {
        const juce::ScopedLock sl (s.graphLock);
        // Lane 3 is left near the loop's end and moving backwards, so that a restart shows in both
        // its position and its direction.
        s.pattern.states[0].loopStart = 1.0;
        s.pattern.states[0].loopEnd = 3.0;
        s.pattern.lanes[2].movingForward = false;
        s.pattern.lanes[2].position = 2.7;
    }
    s.clickLane (2);
    {
        const juce::ScopedLock sl (s.graphLock);
        const auto& lane = s.pattern.lanes[2];
        EXPECT_TRUE (lane.enabled);
        EXPECT_EQ (lane.pendingToggle, 0);
        EXPECT_TRUE (lane.movingForward);
        // A range, because the clock keeps ticking between the click and this check. At 0.001
        // beats a step and at least half a millisecond between steps, half a beat takes 250 ms or
        // more at a speed ratio of 1.
        EXPECT_GE (lane.position, 1.0);
        EXPECT_LT (lane.position, 1.5); // restarted at 1, not left near 2.7
    }
    EXPECT_TRUE (s.strip (2).laneButton.getToggleState());
}

TEST (LaneControlStrip, WithAnotherLaneRunningTheSwitchWaitsForTheNextWholeBeat)
{
    ASSERT_TRUE (displayAvailable());
    ShownStrips s;
    // One beat is 1 / 0.02 = 50 steps, and 50 half milliseconds make the 25 ms.
    LaneTickingClock clock (s.pattern, s.graphLock, 0.02); // about 25 ms a beat

    clock.setPaused (true);
    s.clickLane (1);
    {
        const juce::ScopedLock sl (s.graphLock);
        EXPECT_FALSE (s.pattern.lanes[1].enabled);
        // A pendingToggle of 1 means waiting to switch on, 2 waiting to switch off, and 0 nothing
        // waiting. The lane's enabled flag keeps its old value until the switch lands.
        EXPECT_EQ (s.pattern.lanes[1].pendingToggle, 1);
    }
    EXPECT_FALSE (s.strip (1).laneButton.getToggleState());
    // The strip's timer runs as long as a switch is pending, so the waits below take its stopping
    // as the sign that the strip has noticed the landing.
    EXPECT_TRUE (s.strip (1).isTimerRunningForTest());
    EXPECT_EQ (s.changes[1], 1);
    clock.setPaused (false);

    // The Pattern applies it at a whole beat, long before the strip's own second is up.
    const double took = s.pumpUntil ([&] { return ! s.strip (1).isTimerRunningForTest(); }, 2000.0);
    EXPECT_LT (took, 900.0);
    EXPECT_TRUE (s.laneCopy (1).enabled);
    EXPECT_TRUE (s.strip (1).laneButton.getToggleState());
    // The click reported the queued switch, and the landing reported again.
    EXPECT_EQ (s.changes[1], 2);

    // Switching lane 1 off now waits too (lane 2 runs), and lands the same way.
    clock.setPaused (true);
    s.clickLane (0);
    EXPECT_EQ (s.laneCopy (0).pendingToggle, 2);
    EXPECT_TRUE (s.laneCopy (0).enabled);
    clock.setPaused (false);
    s.pumpUntil ([&] { return ! s.strip (0).isTimerRunningForTest(); }, 2000.0);
    EXPECT_FALSE (s.laneCopy (0).enabled);
    EXPECT_FALSE (s.strip (0).laneButton.getToggleState());
}

TEST (LaneControlStrip, ASecondClickWithinASecondCancelsThePendingSwitch)
{
    ASSERT_TRUE (displayAvailable());
    ShownStrips s;
    {
        const juce::ScopedLock sl (s.graphLock);
        // From 0.1 the next whole beat is 0.9 away. At 0.0002 a step that is 4500 steps, or at
        // least 2.25 seconds, which outlasts the two waits below (1.5 seconds together), so the
        // beat cannot be what switches the lane.
        s.pattern.elapsedBeats = 0.1;
    }
    LaneTickingClock clock (s.pattern, s.graphLock, 0.0002); // a whole beat is seconds away

    s.clickLane (3);
    ASSERT_EQ (s.laneCopy (3).pendingToggle, 1);
    // Well short of the second after which the strip would apply the switch by itself.
    s.pumpUntil ([] { return false; }, 300.0); // blinking meanwhile
    s.clickLane (3);

    const auto lane = s.laneCopy (3);
    EXPECT_EQ (lane.pendingToggle, 0);
    EXPECT_FALSE (lane.enabled);
    EXPECT_FALSE (s.strip (3).laneButton.getToggleState());
    EXPECT_FALSE (s.strip (3).isTimerRunningForTest());
    // The second click may fall in a dim phase of the blinking, so cancelling has to bring back
    // the phase and the full alpha as well as stop the timer.
    EXPECT_FALSE (s.strip (3).getBlinkPhase());
    EXPECT_FLOAT_EQ (s.strip (3).laneButton.getAlpha(), 1.0f);
    EXPECT_EQ (s.changes[3], 2);

    // Goes past one second from the first click. A countdown that survived the cancel would have
    // switched the lane on by now.
    s.pumpUntil ([] { return false; }, 1200.0);
    EXPECT_FALSE (s.laneCopy (3).enabled);
}

TEST (LaneControlStrip, WithTheClockStoppedTheStripAppliesTheSwitchAfterASecond)
{
    ASSERT_TRUE (displayAvailable());
    ShownStrips s;
    {
        const juce::ScopedLock sl (s.graphLock);
        // No clock runs in this test, so only the strip can move the lane from 3.5 to the loop
        // start at 2, and the position can be compared exactly later.
        s.pattern.states[0].loopStart = 2.0;
        s.pattern.lanes[1].position = 3.5;
        s.pattern.lanes[1].movingForward = false;
    }

    // Taken before the click, so the measured time cannot come out shorter than the strip's own
    // wait.
    const double clickedAt = juce::Time::getMillisecondCounterHiRes();
    s.clickLane (1);
    ASSERT_EQ (s.laneCopy (1).pendingToggle, 1);

    // It blinks: the lane button's alpha alternates between 1 and 0.3 (a component keeps its
    // alpha in 1/255 steps, so 0.3 reads back within half a step).
    bool sawDim = false, sawFull = false;
    s.pumpUntil ([&]
    {
        const float a = s.strip (1).laneButton.getAlpha();
        // 0.3 of 255 is 76.5, so it is stored as 76 or 77, each half a step away.
        sawDim = sawDim || std::abs (a - 0.3f) <= 0.5f / 255.0f;
        // Full alpha counts only after a dim phase, because the button starts out at 1 and would
        // pass without ever blinking.
        sawFull = sawFull || (a == 1.0f && sawDim);
        return false;
    }, 900.0);
    EXPECT_TRUE (sawDim);
    EXPECT_TRUE (sawFull);
    // About 900 ms after the click the switch must still be waiting, which rules out an early
    // landing.
    EXPECT_EQ (s.laneCopy (1).pendingToggle, 1);
    EXPECT_FALSE (s.laneCopy (1).enabled);

    s.pumpUntil ([&] { return s.laneCopy (1).enabled; }, 1000.0);
    const double appliedAfter = juce::Time::getMillisecondCounterHiRes() - clickedAt;
    EXPECT_GT (appliedAfter, 1000.0);
    EXPECT_LT (appliedAfter, 1500.0);
    const auto lane = s.laneCopy (1);
    EXPECT_TRUE (lane.enabled);
    EXPECT_EQ (lane.pendingToggle, 0);
    EXPECT_DOUBLE_EQ (lane.position, 2.0);
    EXPECT_TRUE (lane.movingForward);
    EXPECT_FALSE (s.strip (1).isTimerRunningForTest());
    EXPECT_TRUE (s.strip (1).laneButton.getToggleState());
    EXPECT_EQ (s.changes[1], 2);
}

TEST (LaneControlStrip, OctavesStopAtFourOctavesEitherWay)
{
    struct Case
    {
        int from, direction, expected;
    };
    // An octave is 12 semitones and the result is held to -48..48: 40 + 12 = 52 becomes 48, -40 -
    // 12 = -52 becomes -48, and 5 - 12 = -7 passes unchanged.
    const Case cases[] = { { 0, 1, 12 }, { 40, 1, 48 }, { 48, 1, 48 }, { -40, -1, -48 }, { -48, -1, -48 }, { 5, -1, -7 } };
    Pattern pattern;
    LaneControlStrip strip (1);
    int changes = 0;
    strip.onChange = [&changes] { ++changes; };
    strip.setPattern (&pattern);
    for (const auto& c : cases)
    {
        pattern.lanes[1].pitchOffset = c.from;
        strip.shiftOctave (c.direction);
        EXPECT_EQ (pattern.lanes[1].pitchOffset, c.expected) << c.from << " " << c.direction;
    }
    // One report for each of the six cases, including the two already at a limit where the offset
    // stays the same. Setting the Pattern reported nothing, although onChange was in place by
    // then.
    EXPECT_EQ (changes, 6);
    EXPECT_EQ (pattern.lanes[0].pitchOffset, 0);
}

TEST (LaneControlStrip, SpeedButtonsLightFromTheStoredRatio)
{
    Pattern pattern;
    LaneControlStrip strip (0);
    strip.setPattern (&pattern);
    int changes = 0;
    // The popup writes to the lane, not to the strip, so its callback has to refresh the strip
    // before the buttons can show the new ratio.
    LaneSettingsContent popup (&pattern, 0, [&]
    {
        ++changes;
        strip.refreshControls();
    });

    // Joins the captions of all lit buttons, so a second button lit by mistake would fail the
    // comparison too.
    const auto lit = [&strip]
    {
        juce::String texts;
        for (auto& b : strip.speedButtons)
            if (b.getToggleState())
                texts << b.getButtonText() << ";";
        return texts;
    };

    popup.speedSlider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (pattern.lanes[0].speedRatio, 0.3f);
    // 0.3 is close to 1/4 but lights nothing, while setting 0.995 below lights the button for 1.
    EXPECT_EQ (lit(), "");
    popup.speedSlider.setValue (0.995, juce::sendNotificationSync);
    EXPECT_EQ (lit(), "1;");
    EXPECT_EQ (changes, 2);

    strip.setSpeed (0.25f);
    EXPECT_EQ (lit(), "1/4;");
    strip.speedButtons[3].triggerClick();
    // triggerClick only posts a message, so the click happens while the loop is pumped.
    pumpUiMessages (20);
    EXPECT_FLOAT_EQ (pattern.lanes[0].speedRatio, 2.0f);
    EXPECT_EQ (lit(), "2;");
}

TEST (LaneControlStrip, PopupWritesEveryFieldClamped)
{
    Pattern pattern;
    int changes = 0;
    LaneSettingsContent popup (&pattern, 2, [&changes] { ++changes; });
    EXPECT_EQ (popup.getWidth(), 300);
    EXPECT_EQ (popup.getHeight(), 140);

    // Synchronous notification runs the popup's handlers before each call returns, so the lane can
    // be read straight afterwards without pumping.
    popup.speedSlider.setValue (10.0, juce::sendNotificationSync);
    popup.pitchSlider.setValue (-100.0, juce::sendNotificationSync);
    popup.velocitySlider.setValue (1.5, juce::sendNotificationSync);
    popup.invertedToggle.setToggleState (true, juce::sendNotificationSync);
    popup.loopToggle.setToggleState (false, juce::sendNotificationSync);

    const auto& lane = pattern.lanes[2];
    EXPECT_FLOAT_EQ (lane.speedRatio, 4.0f);
    EXPECT_EQ (lane.pitchOffset, -48);
    EXPECT_FLOAT_EQ (lane.velocityScale, 1.5f);
    EXPECT_TRUE (lane.inverted);
    EXPECT_FALSE (lane.looping);
    // JUCE notifies only when a value really changes, so five reports also rely on a new lane
    // being neither inverted nor without looping.
    EXPECT_EQ (changes, 5);
    EXPECT_FALSE (pattern.lanes[1].inverted);

    // The speed slider's middle is a ratio of 1.
    EXPECT_NEAR (popup.speedSlider.proportionOfLengthToValue (0.5), 1.0, 1.0e-9);

    // A new popup shows what the lane holds.
    LaneSettingsContent again (&pattern, 2, {});
    EXPECT_DOUBLE_EQ (again.pitchSlider.getValue(), -48.0);
    EXPECT_FALSE (again.loopToggle.getToggleState());
}

TEST (LaneControlStrip, StoredDirectionOutsideTheListLeavesTheSelection)
{
    Pattern pattern;
    LaneControlStrip strip (0);
    pattern.lanes[0].direction = 2;
    strip.setPattern (&pattern);
    // List ids are the direction plus one, because JUCE keeps id 0 for no selection: direction 2
    // is id 3, and id 2 chosen below stores 1.
    EXPECT_EQ (strip.directionList.getSelectedId(), 3);

    pattern.lanes[0].direction = 7;
    strip.refreshControls();
    // Direction 7 would be id 8, which the list does not have, so the last valid choice stays
    // selected.
    EXPECT_EQ (strip.directionList.getSelectedId(), 3);

    strip.directionList.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (pattern.lanes[0].direction, 1);
}

TEST (LaneControlStrip, DimWhenOffAndLitWhenPendingOn)
{
    Pattern pattern;
    LaneControlStrip strip (2);
    strip.setBounds (0, 0, 400, 28);
    strip.setPattern (&pattern);
    EXPECT_FLOAT_EQ (strip.directionList.getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ (strip.settingsButton.getAlpha(), 0.4f);
    const auto off = renderComponent (strip, juce::Colours::black);

    // Written straight into the lane, which tells the strip nothing, hence the explicit refresh.
    // The lane itself is still off: the pending switch alone lights the strip.
    pattern.lanes[2].pendingToggle = 1;
    strip.refreshControls();
    EXPECT_FLOAT_EQ (strip.directionList.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (strip.speedButtons[0].getAlpha(), 1.0f);
    const auto pending = renderComponent (strip, juce::Colours::black);

    // Background at alpha 0.03 when dim, 0.08 when lit; the stripe at 0.2 and 0.6.
    const auto colour = juce::Colour (0xFF7FFFFF);
    // Column 398 lies in the free right margin and shows the background alone. Column 1 lies on
    // the stripe, which is painted over the background, so two blends are needed there. In green,
    // the background comes to about 8 dim and 20 lit, the stripe to about 57 and 161.
    EXPECT_TRUE (pixelNear (off, 398, 14, over (juce::Colours::black, colour.withAlpha (0.03f))));
    EXPECT_TRUE (pixelNear (pending, 398, 14, over (juce::Colours::black, colour.withAlpha (0.08f))));
    EXPECT_TRUE (pixelNear (off, 1, 14, over (over (juce::Colours::black, colour.withAlpha (0.03f)), colour.withAlpha (0.2f)), 6));
    EXPECT_TRUE (pixelNear (pending, 1, 14, over (over (juce::Colours::black, colour.withAlpha (0.08f)), colour.withAlpha (0.6f)), 6));
}

TEST (LaneControlStrip, PreferredWidthAndLayout)
{
    // Three pixels a character: "1/4" and "1/2" measure 9, "1" and "2" measure 3 and count as 8.
    const LaneControlStrip::TextMeasure measure = [] (const juce::Font&, const juce::String& t) { return 3.0f * (float) t.length(); };
    // Sums to 288. Each speed button is its text width plus 16, so 25, 25, 24 and 24 below.
    EXPECT_EQ (LaneControlStrip::getPreferredWidth (measure), 254 + 9 + 9 + 8 + 8);

    LaneControlStrip strip (0);
    // Set before the bounds, so that the layout made on resizing already uses these widths.
    strip.setTextMeasure (measure);
    strip.setBounds (0, 0, LaneControlStrip::getPreferredWidth (measure), 28);
    EXPECT_EQ (strip.laneButton.getBounds(), juce::Rectangle<int> (8, 0, 24, 28));
    EXPECT_EQ (strip.directionList.getBounds(), juce::Rectangle<int> (34, 0, 58, 28));
    EXPECT_EQ (strip.octaveDownButton.getX(), 98);
    EXPECT_EQ (strip.octaveUpButton.getX(), 123);
    // Speed buttons sit one pixel apart: 153 + 25 + 1 = 179, 179 + 25 + 1 = 205, 205 + 24 + 1 =
    // 230.
    EXPECT_EQ (strip.speedButtons[0].getBounds(), juce::Rectangle<int> (153, 0, 25, 28));
    EXPECT_EQ (strip.speedButtons[1].getBounds(), juce::Rectangle<int> (179, 0, 25, 28));
    EXPECT_EQ (strip.speedButtons[2].getBounds(), juce::Rectangle<int> (205, 0, 24, 28));
    EXPECT_EQ (strip.speedButtons[3].getBounds(), juce::Rectangle<int> (230, 0, 24, 28));
    EXPECT_EQ (strip.settingsButton.getBounds(), juce::Rectangle<int> (260, 0, 24, 28));
    EXPECT_EQ (strip.settingsButton.getRight() + 4, strip.getWidth());

    strip.setBounds (0, 0, 60, 28); // cut to what is left
    EXPECT_EQ (strip.directionList.getWidth(), 22); // 52 usable: 4 + 24 + 2 before it
    EXPECT_EQ (strip.settingsButton.getWidth(), 0);
}

TEST (LaneControlStrip, WithoutAPatternNothingChangesAndNoPopupOpens)
{
    LaneControlStrip strip (0);
    int changes = 0;
    strip.onChange = [&changes] { ++changes; };
    const int before = juce::Desktop::getInstance().getNumComponents();
    // Changed silently, so that the direct applyControls call has a new state to write and would
    // report it if there were a Pattern.
    strip.laneButton.setToggleState (true, juce::dontSendNotification);
    strip.applyControls();
    strip.shiftOctave (1);
    strip.setSpeed (2.0f);
    strip.showSettingsPopup();
    strip.timerCallback();
    EXPECT_EQ (changes, 0);
    // A popup opens as a component on the desktop, so an unchanged count shows that none appeared.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
}

TEST (LaneControlStrip, SettingsButtonOpensTheLanesPopup)
{
    ASSERT_TRUE (displayAvailable());
    ShownStrips s;
    const auto boxes = []
    {
        std::vector<juce::CallOutBox*> found;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                found.push_back (b);
        return found;
    };
    // A box left open by an earlier test would otherwise be taken for this one.
    ASSERT_TRUE (boxes().empty());
    ASSERT_TRUE (clickComponent (s.strip (2).settingsButton));
    pumpUiMessages (20);
    const auto open = boxes();
    ASSERT_EQ (open.size(), 1u);
    auto* content = findChild<LaneSettingsContent> (*open[0], [] (auto&) { return true; });
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 300);
    EXPECT_EQ (content->getHeight(), 140);
    EXPECT_TRUE (saveScreenshot (*open[0], "lane-settings").existsAsFile());
    content->pitchSlider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (s.laneCopy (2).pitchOffset, 7);
    // An edit in the popup is reported through the onChange of the strip that opened it.
    EXPECT_EQ (s.changes[2], 1);
    open[0]->dismiss();
    // Dismissing completes through the message loop, after which the pointers in open are stale,
    // so the desktop is searched afresh. The popup edits the Pattern in s and has to be gone
    // before s is destroyed.
    s.pumpUntil ([&] { return boxes().empty(); }, 1000.0);
    EXPECT_TRUE (boxes().empty());
}

} // namespace
} // namespace orvel::test::laneControlStripTest
