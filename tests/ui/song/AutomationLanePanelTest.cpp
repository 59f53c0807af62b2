/*
 * Drives automation lane panels with synthesized mouse input and checks what reaches the
 * AutomationSource behind them, as well as the visible beat range. Tests that need input put the
 * panel into a ShownLane, send events in the panel's own coordinates, and then read the
 * breakpoints back from the source or the view from the panel. Content length and damaged saved
 * data are tested on a bare panel without a window. In each test the ModulationMatrix that creates
 * the source is declared before the panel, so the panel is destroyed first.
 */
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "core/project/ProjectTestSupport.h"
#include "song/SongArrangement.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/song/AutomationEditorWindow.h"
#include "ui/song/AutomationLanePanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::automationLanePanelTest
{

/** A lane panel alone on a window, so that synthesized input reaches it. */
struct ShownLane
{
    explicit ShownLane (AutomationSource* source, int width = 600, int height = 160) : panel (source)
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (60, 60, width, height);
        // The panel fills the window from its top left corner, so positions in the panel and in
        // the window are the same.
        panel.setBounds (0, 0, width, height);
        window.addAndMakeVisible (panel);
        window.addToDesktop (0);
        window.setVisible (true);
        pumpPostedMessages();
    }

    ~ShownLane()
    {
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    // Members are destroyed in reverse order: the panel before the window that contains it, and
    // the look-and-feel after both.
    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    AutomationLanePanel panel;
};

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

// Moves the pointer to the spot and presses the left button there, leaving it down. Drag events
// must therefore carry leftButton themselves, and release() has to end the gesture. Modifiers in
// extra are held during the move as well as the press.
void press (juce::Component& c, juce::Point<float> p, juce::ModifierKeys extra = {})
{
    startNewClickSequence();
    sendMouseEvent (c, p, extra);
    sendMouseEvent (c, p, leftButton.withFlags (extra.getRawFlags()));
}

// An event without buttons ends the press. It carries no modifiers either, so Shift is let go at
// the same moment.
void release (juce::Component& c, juce::Point<float> p) { sendMouseEvent (c, p, {}); }

void doubleClick (juce::Component& c, juce::Point<float> p)
{
    // Started once for both clicks: it separates them from earlier ones, while the two have to
    // count as one sequence to make a double click.
    startNewClickSequence();
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (c, p, leftButton);
        sendMouseEvent (c, p, {});
    }
}

// Turns the wheel over the component's centre, going through its native window as real input does.
// A component that is not on the desktop has no peer, and the ASSERT then leaves this helper only.
void wheel (juce::Component& c, float deltaY, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer's wheel call takes no modifiers, and the framework reads them from this global
    // instead. It has to be cleared again at the end, or later events would still seem to have
    // Ctrl held down.
    juce::ModifierKeys::currentModifiers = mods;
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    const auto inPeer = peer->globalToLocal (c.localPointToGlobal (c.getLocalBounds().toFloat().getCentre()));
    // The time gets the same lead as the synthesized mouse clock, so that the wheel event fits in
    // with the mouse events sent before it.
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                            juce::Time::currentTimeMillis() + syntheticMouseClockLead(), details);
    juce::ModifierKeys::currentModifiers = {};
}

//==============================================================================
TEST (AutomationLanePanel, PressesCountFromThePlotsLeftEdgeButNotOnItsRightEdge)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        const char* where;
        float x;   // in plot widths from the plot's left edge
        int points;
    };
    // The plot is half open: its left edge belongs to it and its right edge does not.
    const Case cases[] = { { "left edge", 0.0f, 1 }, { "inside", 0.5f, 1 }, { "right edge", 1.0f, 0 } };
    for (const auto& c : cases)
    {
        // A new matrix for each case, so that the count starts at zero.
        ModulationMatrix matrix;
        auto* source = matrix.addAutomationSource ("Lane");
        ShownLane shown (source);
        const auto plot = shown.panel.getPlotArea();
        const juce::Point<float> at { plot.getX() + c.x * plot.getWidth(), plot.getCentreY() };
        doubleClick (shown.panel, at);
        EXPECT_EQ (source->getNumBreakpoints(), c.points) << c.where;
        if (c.points == 1)
        {
            // An empty lane shows 32 beats across the plot, so a position of 0.5 widths must give
            // beat 16 and the left edge beat 0.
            EXPECT_NEAR (source->getBreakpoints()[0].beat, c.x * 32.0, 1.0e-6) << c.where;
        }
    }
}

TEST (AutomationLanePanel, ShiftDragDrawsSpacedPointsAndSimplifiesThemOnRelease)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Lane");
    ShownLane shown (source);
    const auto plot = shown.panel.getPlotArea();
    const auto shiftDown = leftButton.withFlags (juce::ModifierKeys::shiftModifier);

    // A wavy stroke in small steps, some shorter than the spacing.
    press (shown.panel, { plot.getX() + 10.0f, plot.getCentreY() }, juce::ModifierKeys::shiftModifier);
    // The steps are finer than the spacing between points. Even if the 32 beats took all 600
    // pixels, 0.7 pixels would be about 0.037 beats, so several events pass before the next point,
    // which must lie more than 0.1 beats on.
    for (float x = plot.getX() + 10.0f; x < plot.getRight() - 10.0f; x += 0.7f)
        sendMouseEvent (shown.panel, { x, plot.getCentreY() + 30.0f * std::sin (x / 25.0f) }, shiftDown);

    // Copied while the button is still down, because the release replaces the drawn points by the
    // simplified ones.
    const auto drawn = source->getBreakpoints();
    ASSERT_GT (drawn.size(), 20u);
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GT (drawn[i].beat - drawn[i - 1].beat, 0.1) << i;

    // The same simplification, run on a copy with the tolerance the release is expected to use,
    // gives the points that should remain.
    auto expected = drawn;
    AutomationSource::simplifyPoints (expected, 0.02f);
    // If nothing were removed here, the comparison below would also pass for a panel that does not
    // simplify at all.
    ASSERT_LT (expected.size(), drawn.size()) << "the stroke has points the tolerance removes";
    release (shown.panel, { plot.getRight() - 10.0f, plot.getCentreY() });
    const auto kept = source->getBreakpoints();
    ASSERT_EQ (kept.size(), expected.size());
    for (size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (kept[i].beat, expected[i].beat);
        EXPECT_FLOAT_EQ (kept[i].value, expected[i].value);
    }

    // Without Shift a press on an empty spot draws nothing.
    source->clearBreakpoints();
    press (shown.panel, plot.getCentre());
    sendMouseEvent (shown.panel, plot.getCentre().translated (80.0f, 10.0f), leftButton);
    release (shown.panel, plot.getCentre().translated (80.0f, 10.0f));
    EXPECT_EQ (source->getNumBreakpoints(), 0);
}

TEST (AutomationLanePanel, DraggingAPointPastTheLeftAndTopPinsItAtBeatZeroAndValueOne)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Lane");
    source->addBreakpoint (8.0, 0.0f);
    ShownLane shown (source);
    const auto plot = shown.panel.getPlotArea();
    // The panel itself converts beat and value to a position, so the test does not depend on the
    // plot's margins.
    const juce::Point<float> point { shown.panel.xForBeat (8.0), shown.panel.yForValue (0.0f) };

    press (shown.panel, point.translated (2.0f, 2.0f));   // within the hit radius
    // Beyond the plot on two sides at once, so the beat would fall below 0 and the value rise
    // above 1 unless both are limited.
    const juce::Point<float> beyond { plot.getX() - 60.0f, plot.getY() - 40.0f };
    sendMouseEvent (shown.panel, beyond, leftButton);
    release (shown.panel, beyond);
    const auto points = source->getBreakpoints();
    ASSERT_EQ (points.size(), 1u);
    // Compared exactly, since a limited value is the limit itself and not a rounded result.
    EXPECT_EQ (points[0].beat, 0.0);
    EXPECT_EQ (points[0].value, 1.0f);

    // The right button deletes the point it is pressed on.
    const juce::Point<float> moved { shown.panel.xForBeat (0.0), shown.panel.yForValue (1.0f) };
    startNewClickSequence();
    sendMouseEvent (shown.panel, moved.translated (1.0f, 1.0f), juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (shown.panel, moved.translated (1.0f, 1.0f), {});
    EXPECT_EQ (source->getNumBreakpoints(), 0);
}

TEST (AutomationLanePanel, ContentLengthFollowsThePointsOrTheEnabledArrangement)
{
    ProjectEngine env;
    OrvelProject project (env.engine);
    SongArrangement arrangement;
    SongArrangement::Section eightBars;
    // 8 bars of 4 beats make the 32 beats expected when the arrangement is enabled.
    eightBars.lengthBars = 8;
    arrangement.addSection (eightBars);

    struct Case
    {
        const char* what;
        std::vector<double> beats;
        bool withArrangement;
        double contentBeats;
    };
    // Without an arrangement the content runs 4 beats past the last point but is never shorter
    // than 32: 60 gives 64, 50 gives 54, and 27.5 would give 31.5 and so stays at 32. An enabled
    // arrangement sets the length alone, and the point at 50 then lies outside it.
    const Case cases[] = {
        { "no points", {}, false, 32.0 },
        { "ten points up to 60", { 6, 12, 18, 24, 30, 36, 42, 48, 54, 60 }, false, 64.0 },
        { "points before 28", { 4, 27.5 }, false, 32.0 },
        { "8 bars of 4/4 with a point at 50", { 50 }, true, 32.0 },
        { "disabled arrangement", { 50 }, false, 54.0 },
    };
    for (const auto& c : cases)
    {
        ModulationMatrix matrix;
        auto* source = matrix.addAutomationSource ("Lane");
        for (const double beat : c.beats)
            source->addBreakpoint (beat, 0.5f);
        arrangement.setEnabled (c.withArrangement);
        project.setSongArrangement (&arrangement);
        AutomationLanePanel panel (source);
        panel.setBounds (0, 0, 600, 160);
        panel.setProject (&project);
        EXPECT_DOUBLE_EQ (panel.getContentBeats(), c.contentBeats) << c.what;
        // No zoom has been applied, so the view must span the whole content.
        EXPECT_DOUBLE_EQ (panel.getViewEndBeat() - panel.getViewStartBeat(), c.contentBeats) << c.what;
    }
    // The project refers to the local arrangement, which is declared after it and therefore
    // destroyed first. Going back to the project's own one keeps it from holding a pointer to a
    // dead object.
    project.setSongArrangement (&project.getOwnSongArrangement());
}

TEST (AutomationLanePanel, ZoomStaysWithinOneToSixteenAndTheWheelCannotScrollAtOne)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Lane");
    ShownLane shown (source);

    // Without Ctrl the wheel scrolls, and at zoom 1 there is nowhere to scroll to.
    wheel (shown.panel, 1.0f, {});
    EXPECT_EQ (shown.panel.getZoom(), 1.0f);
    EXPECT_EQ (shown.panel.getViewStartBeat(), 0.0) << "at zoom 1 the view is the whole content";

    // More turns than are needed, so that the limit stops the zoom. At 16 the view shows 32 / 16 =
    // 2 beats.
    for (int i = 0; i < 20; ++i)
        wheel (shown.panel, 1.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (shown.panel.getZoom(), 16.0f);
    EXPECT_DOUBLE_EQ (shown.panel.getViewEndBeat() - shown.panel.getViewStartBeat(), 2.0);

    const double before = shown.panel.getViewStartBeat();
    // A negative turn moves the view towards later beats.
    wheel (shown.panel, -1.0f, {});
    EXPECT_GT (shown.panel.getViewStartBeat(), before) << "zoomed in, the wheel scrolls";

    // Again more steps than needed: the zoom has to land on exactly 1, with the view back at beat
    // 0.
    for (int i = 0; i < 30; ++i)
        shown.panel.zoomAbout (ZoomScrollStrip::zoomOutFactor, shown.panel.getPlotArea().getCentreX());
    EXPECT_EQ (shown.panel.getZoom(), 1.0f);
    EXPECT_EQ (shown.panel.getViewStartBeat(), 0.0);
}

TEST (AutomationLanePanel, AnOpenWindowDoesNothingOnceItsSourceIsDeleted)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Sweep");
    source->addBreakpoint (4.0, 0.25f);
    ShownLane shown (source);
    ASSERT_TRUE (clickComponent (shown.panel.getWindowButton()));
    pumpPostedMessages();

    // The button hands back no window, so it is looked up among the desktop's components.
    AutomationEditorWindow* window = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<AutomationEditorWindow*> (juce::Desktop::getInstance().getComponent (i)))
            window = w;
    ASSERT_NE (window, nullptr);
    // Turns null when the window deletes itself, which the last check relies on. The plain pointer
    // cannot tell.
    juce::Component::SafePointer<AutomationEditorWindow> safeWindow (window);
    EXPECT_EQ (window->getName(), "Automation: Sweep");
    EXPECT_EQ (window->getWidth(), 800);
    auto& lane = window->getLanePanel();
    EXPECT_EQ (lane.getSource(), source);

    // Deletes the source, so the local pointer must not be used after this line. Both panels have
    // to report null from now on, although neither is told by the test.
    matrix.removeSource (source->id);
    ASSERT_EQ (matrix.getNumSources(), 0);
    EXPECT_EQ (lane.getSource(), nullptr);
    EXPECT_EQ (shown.panel.getSource(), nullptr);

    // Every action of the window and the card's panel now does nothing.
    const auto plot = lane.getPlotArea();
    for (auto* panel : { &lane, &shown.panel })
    {
        panel->getClearButton().triggerClick();
        panel->getRecButton().triggerClick();
        panel->getModeBox().setSelectedId (3);
        panel->getWindowButton().triggerClick();
        pumpPostedMessages();
        panel->updateViewRange();
        // The length falls back to that of a lane without points, although the deleted source had
        // one at beat 4.
        EXPECT_EQ (panel->getContentBeats(), 32.0);
        EXPECT_FALSE (panel->getRecButton().getToggleState()) << "Rec does not arm without a source";
    }
    // A Shift stroke and a double click would each add points if there were a source, so both ways
    // of drawing are tried without one.
    press (lane, plot.getCentre(), juce::ModifierKeys::shiftModifier);
    sendMouseEvent (lane, plot.getCentre().translated (50.0f, 5.0f), leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    release (lane, plot.getCentre().translated (50.0f, 5.0f));
    doubleClick (lane, plot.getCentre());
    lane.repaint();
    pumpPostedMessages();

    // The window opened at the start is still there, so one is the count if neither panel's window
    // button opened another.
    int windows = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        windows += dynamic_cast<AutomationEditorWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (windows, 1) << "the window button opens nothing without a source";

    // The deletion may come through a message, hence the pump. After it window and lane refer to a
    // deleted object, and only safeWindow may be asked.
    window->closeButtonPressed();
    pumpPostedMessages();
    EXPECT_EQ (safeWindow.getComponent(), nullptr) << "closing deletes the window";
}

TEST (AutomationLanePanel, SavedPointsThatAreNotNumbersOrOutOfOrderAndAnAbsurdLengthAreShownSafely)
{
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Lane");
    juce::ValueTree tree ("ModSource");
    juce::ValueTree list ("Breakpoints");
    // Out of order on purpose, with a beat that is not a number, a value that is not a number, and
    // one beat far beyond the rest.
    const std::pair<double, float> saved[] = { { 12.0, 0.5f }, { std::nan (""), 0.25f }, { 2.0, std::nan ("") }, { 1.0e12, -0.5f } };
    for (const auto& [beat, value] : saved)
        list.appendChild (juce::ValueTree ("Breakpoint", { { "beat", beat }, { "value", value } }), nullptr);
    tree.appendChild (list, nullptr);
    source->fromValueTree (tree);
    const auto points = source->getBreakpoints();
    // Loading keeps all four entries, including those with a NaN, instead of dropping them.
    ASSERT_EQ (points.size(), 4u);

    AutomationLanePanel panel (source);
    panel.setBounds (0, 0, 600, 160);
    // The usual 4 beats past the last point, which here lies at 1.0e12.
    EXPECT_DOUBLE_EQ (panel.getContentBeats(), 1.0e12 + 4.0);
    // zoomAbout() multiplies the current zoom, so the first round stays at 1 and the second goes
    // to 16.
    for (const float zoom : { 1.0f, 16.0f })
    {
        panel.zoomAbout (zoom, panel.getPlotArea().getCentreX());
        juce::Image image (juce::Image::ARGB, 600, 160, true);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);   // finishes: one grid line per pixel at most
        EXPECT_TRUE (std::isfinite (panel.getViewStartBeat()));
        EXPECT_LE (panel.getViewEndBeat(), panel.getContentBeats());
    }
    float value = 0.0f;
    // Halfway to the far point, so the curve is evaluated across an enormous span. The value must
    // come out finite even though a NaN was among the saved ones.
    ASSERT_TRUE (AutomationLanePanel::curveValueAt (points, AutomationSource::smooth, 5.0e11, value));
    EXPECT_TRUE (std::isfinite (value));
}

TEST (AutomationLanePanel, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Filter sweep");
    const std::pair<double, float> points[] = { { 0.0, -0.6f }, { 4.0, 0.2f }, { 8.0, 0.8f }, { 14.0, -0.2f },
                                                { 20.0, 0.5f }, { 26.0, -0.8f }, { 31.0, 0.1f } };
    for (const auto& [beat, value] : points)
        source->addBreakpoint (beat, value);
    // Set before the panel exists, so the check below shows that the box takes its first state
    // from the source.
    source->setInterpolation (AutomationSource::smooth);
    ShownLane shown (source, 600, 160);
    EXPECT_EQ (shown.panel.getModeBox().getText(), "Smooth") << "the box shows the source's mode";
    const auto file = saveScreenshot (shown.panel, "automation-lane");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 600);
    EXPECT_EQ (image.getHeight(), 160);
}

} // namespace orvel::test::automationLanePanelTest
