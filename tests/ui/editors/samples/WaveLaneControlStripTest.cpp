/*
 * Drives a lane's strip with synthetic clicks and hand-made timer callbacks, then reads the
 * outcome from the node's atomic fields and the strip's own widgets. A click either changes the
 * lane at once or leaves a pending switch on the node, which the node's tick applies at the beat
 * or the strip's timer applies after a second. The shared fixture replaces the strip's clock with
 * a plain number, so blinking and the fallback advance only when a test moves it. Cases that show
 * the strip need a display; the layout case does not.
 */
#include "composition/nodes/samples/Waveform.h"
#include "support/SyntheticInput.h"
#include "ui/editors/samples/WaveLaneControlStrip.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::waveLaneControlStripTest
{
namespace
{

/** Lane 1 of an 8-beat node playing, and the strip of lane 2 on the desktop, its clock stepped
    by hand unless a test gives it the real one. */
struct ShownLanes
{
    // Lane indices count from zero and captions from one, so index 1 is the strip captioned Lane
    // 2.
    explicit ShownLanes (int laneIndex = 1)
        : strip (laneIndex)
    {
        node.sample.length = 8.0;
        node.loopStart = 2.0;
        node.getLane (0).enabled = true;
        // Frozen time keeps the strip from reaching its one-second fallback, however slowly the
        // test runs.
        strip.nowMs = [this] { return now; };
        strip.onChanged = [this] { ++changes; };
        strip.setNode (&node);
        strip.setBounds (50, 50, 800, 32);
        tolerateXErrors();
        strip.addToDesktop (0);
        strip.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownLanes()
    {
        // The modifier state is static in JUCE, so a button left held here would leak into the
        // next test.
        juce::ModifierKeys::currentModifiers = {};
        strip.removeFromDesktop();
    }

    void clickEnable()
    {
        startNewClickSequence();
        ASSERT_TRUE (clickComponent (strip.enableButton));
    }

    Waveform::Lane& lane() { return node.getLane (strip.getLaneIndex()); }

    // Declared before the strip, so the node is destroyed after the strip that points at it.
    Waveform node;
    WaveLaneControlStrip strip;
    double now = 0.0;
    int changes = 0;
};

TEST (WaveLaneControlStrip, ALaneAloneSwitchesAtOnceAndBesideAPlayingLaneWaitsForTheBeat)
{
    ASSERT_TRUE (displayAvailable());
    {
        ShownLanes s (0);   // lane 1, the only one playing
        s.clickEnable();
        EXPECT_FALSE (s.lane().enabled.load());
        EXPECT_FALSE (s.strip.isBlinking());
        EXPECT_EQ (s.changes, 1);
        EXPECT_FLOAT_EQ (s.strip.directionBox.getAlpha(), 0.4f);
    }

    ShownLanes s;
    s.clickEnable();
    EXPECT_FALSE (s.lane().enabled.load());
    EXPECT_EQ (s.lane().pendingState.load(), Waveform::pendingStart);
    EXPECT_FALSE (s.strip.enableButton.getToggleState()) << "the button keeps showing the lane";
    EXPECT_TRUE (s.strip.isBlinking());
    EXPECT_FLOAT_EQ (s.strip.directionBox.getAlpha(), 1.0f) << "a pending switch on lights the controls";

    // It blinks while it waits, starting dim.
    for (float alpha : { 0.3f, 1.0f, 0.3f })
    {
        // Three steps of 125 ms reach 375 ms: dim, full, dim again, and still well short of the
        // 1000 ms fallback.
        s.now += 125.0;
        s.strip.timerCallback();
        EXPECT_NEAR (s.strip.enableButton.getAlpha(), alpha, 0.01f);   // alpha is kept in 8 bits
    }

    // The node's beat applies it: the lane starts at the loop start.
    s.node.tick (0.5);
    // Half a beat crosses nothing; 0.5 + 0.6 = 1.1 passes beat 1. The lane then gets the whole 0.6
    // of that tick, not just the 0.1 beyond the beat, hence position 2.6.
    s.node.tick (0.6);
    EXPECT_TRUE (s.lane().enabled.load());
    EXPECT_EQ (s.lane().pendingState.load(), Waveform::nothingPending);
    EXPECT_DOUBLE_EQ (s.lane().position.load(), 2.0 + 0.6);
    s.now += 125.0;
    s.strip.timerCallback();
    EXPECT_FALSE (s.strip.isBlinking());
    EXPECT_TRUE (s.strip.enableButton.getToggleState());
    EXPECT_FLOAT_EQ (s.strip.enableButton.getAlpha(), 1.0f);

    // Off again while lane 1 plays, then a second click cancels.
    s.clickEnable();
    EXPECT_EQ (s.lane().pendingState.load(), Waveform::pendingStop);
    s.clickEnable();
    EXPECT_EQ (s.lane().pendingState.load(), Waveform::nothingPending);
    EXPECT_TRUE (s.lane().enabled.load());
    EXPECT_FALSE (s.strip.isBlinking());
    // A whole beat is certain to cross a beat line, so a switch still pending would take the lane
    // off here.
    s.node.tick (1.0);
    EXPECT_TRUE (s.lane().enabled.load()) << "a cancelled switch is not applied at the beat";
}

// The test never ticks the node, so the strip's fallback has to apply the switch. The real clock
// goes in before the click, so that both ends of the wait are read from the same clock.
TEST (WaveLaneControlStrip, WithTheClockStoppedThePendingSwitchIsAppliedJustAfterOneSecond)
{
    ASSERT_TRUE (displayAvailable());
    ShownLanes s;
    s.strip.nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const double start = juce::Time::getMillisecondCounterHiRes();
    s.clickEnable();
    ASSERT_TRUE (s.strip.isBlinking());
    while (! s.lane().enabled.load() && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
        pumpUiMessages (5);
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_TRUE (s.lane().enabled.load());
    EXPECT_GT (elapsed, 1000.0);
    EXPECT_LT (elapsed, 1600.0);
    EXPECT_DOUBLE_EQ (s.lane().position.load(), 2.0);
    EXPECT_FALSE (s.strip.isBlinking());
}

TEST (WaveLaneControlStrip, ThePendingSwitchIsTakenOnceWhenTheBeatAndTheFallbackRace)
{
    // Two callers taking the same switch: exactly one applies it.
    Waveform node;
    for (int round = 0; round < 2000; ++round)
    {
        node.getLane (1).pendingState = Waveform::pendingStart;
        std::atomic<int> applied { 0 };
        std::atomic<bool> go { false };
        auto take = [&]
        {
            // Both threads spin until go is set, so that thread start-up time does not separate
            // their attempts.
            while (! go.load())
                std::this_thread::yield();
            if (node.applyPendingSwitch (1, Waveform::pendingStart))
                ++applied;
        };
        std::thread a (take), b (take);
        go = true;
        // Both joins come before the ASSERT: returning with a joinable thread would terminate the
        // program, and the threads use this round's locals by reference.
        a.join();
        b.join();
        ASSERT_EQ (applied.load(), 1) << round;
    }

    // The strip's fallback at 1000 ms racing the clock's beat on its own thread.
    ASSERT_TRUE (displayAvailable());
    ShownLanes s;
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        s.lane().enabled = false;
        s.node.reset();
        s.strip.refresh();
        // Set before the click, since the wait is measured from there: 1000.5 is then just past
        // the limit. With the last round's 1000.5 left in place, the fallback would not yet be
        // due.
        s.now = 0.0;
        s.clickEnable();
        ASSERT_EQ (s.lane().pendingState.load(), Waveform::pendingStart);
        s.now = 1000.5;
        std::thread clock ([&] { s.node.tick (1.0); });
        s.strip.timerCallback();
        clock.join();
        // Either side may win, so the lane's position is not checked, only that the switch was
        // taken and the strip stopped waiting.
        EXPECT_TRUE (s.lane().enabled.load());
        EXPECT_EQ (s.lane().pendingState.load(), Waveform::nothingPending);
        EXPECT_FALSE (s.strip.isBlinking());
    }

    // A beat that came first leaves the late fallback nothing: the lane is not restarted.
    s.lane().enabled = false;
    s.strip.refresh();
    s.clickEnable();
    s.node.tick (1.0);
    s.node.tick (0.5);
    const double played = s.lane().position.load();
    EXPECT_DOUBLE_EQ (played, 2.0 + 1.5);
    // The fallback is now due, but the switch is already taken. Applying it again would put the
    // lane back from 3.5 to the loop start at 2.0.
    s.now += 1000.5;
    s.strip.timerCallback();
    EXPECT_DOUBLE_EQ (s.lane().position.load(), played);
}

TEST (WaveLaneControlStrip, SpeedButtonsLightWithinAHundredthAndTheCallOutWritesTheLane)
{
    ASSERT_TRUE (displayAvailable());
    ShownLanes s;
    s.strip.showSettingsPopup();
    pumpUiMessages (50);
    juce::CallOutBox* box = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && box == nullptr; ++i)
        box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i));
    ASSERT_NE (box, nullptr);
    auto* speed = findChild<juce::Slider> (*box, [] (juce::Slider& sl) { return sl.getMaximum() == 4.0; });
    auto* loop = findChild<juce::ToggleButton> (*box, [] (juce::ToggleButton&) { return true; });
    ASSERT_NE (speed, nullptr);
    ASSERT_NE (loop, nullptr);

    // lit is the index of the button that should show on, or -1 for none. The buttons stand for
    // 0.25, 0.5, 1 and 2; 0.26 is a full hundredth off and already lights nothing.
    struct Case { double speed; int lit; };
    for (const auto& c : { Case { 0.26, -1 }, Case { 0.25, 0 }, Case { 1.0, 2 }, Case { 3.0, -1 }, Case { 2.0, 3 } })
    {
        SCOPED_TRACE (c.speed);
        speed->setValue (c.speed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (s.lane().speedRatio.load(), (float) c.speed);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (s.strip.speedButtons[(size_t) i].getToggleState(), i == c.lit) << s.strip.speedButtons[(size_t) i].getButtonText();
    }
    const int before = s.changes;
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (*loop));
    EXPECT_FALSE (s.lane().looping.load());
    EXPECT_EQ (s.changes, before + 1);
    box->dismiss();
    pumpUiMessages (50);

    // The strip's own buttons and level slider write only their field.
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (s.strip.speedButtons[1]));
    EXPECT_FLOAT_EQ (s.lane().speedRatio.load(), 0.5f);
    EXPECT_TRUE (s.strip.speedButtons[1].getToggleState());
    s.strip.levelSlider.setValue (1.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (s.lane().gainScale.load(), 1.5f);
    // Combo box ids start at 1 because JUCE keeps 0 for no selection, so id 2 stores direction 1.
    s.strip.directionBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (s.lane().direction.load(), 1);
    EXPECT_FALSE (s.lane().enabled.load());
    EXPECT_EQ (s.lane().pendingState.load(), Waveform::nothingPending);
}

TEST (WaveLaneControlStrip, TheLayoutNamesTheLaneInFullFromSevenHundredPixels)
{
    struct Case { int width; const char* caption; int enableWidth, directionX, firstSpeedX, lastSpeedX, lastSpeedWidth, levelX, settingsX; };
    // At 800 the enable button spans 8 to 96 and the direction box follows 8 px on, at 104; at 650
    // the short caption gives 8 + 40 + 8 = 56. The settings button keeps its right edge 8 px
    // inside the strip: 764 + 28 = 792.
    const Case cases[] = {
        { 800, "Lane 2", 88, 104, 205, 337, 42, 396, 764 },
        { 700, "Lane 2", 88, 104, 205, 337, 42, 396, 664 },
        { 650, "2", 40, 56, 157, 277, 30, 324, 614 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        WaveLaneControlStrip strip (1);
        strip.setBounds (0, 0, c.width, 32);
        EXPECT_EQ (strip.enableButton.getButtonText(), c.caption);
        EXPECT_EQ (strip.enableButton.getBounds(), juce::Rectangle<int> (8, 2, c.enableWidth, 28));
        EXPECT_EQ (strip.directionBox.getX(), c.directionX);
        EXPECT_EQ (strip.speedButtons[0].getX(), c.firstSpeedX);
        EXPECT_EQ (strip.speedButtons[3].getX(), c.lastSpeedX);
        EXPECT_EQ (strip.speedButtons[3].getWidth(), c.lastSpeedWidth);
        EXPECT_EQ (strip.levelSlider.getX(), c.levelX);
        EXPECT_EQ (strip.levelSlider.getWidth(), 220);
        EXPECT_EQ (strip.settingsButton.getBounds(), juce::Rectangle<int> (c.settingsX, 2, 28, 28));
        // The title keeps the full lane name even where the button shows only the number.
        EXPECT_EQ (strip.levelSlider.getTitle(), "Lane 2 Level");
    }
}

} // namespace
} // namespace orvel::test::waveLaneControlStripTest
