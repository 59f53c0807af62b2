/*
 * Checks the automation lane panel by driving it with synthesized mouse, wheel and key input and
 * then reading the breakpoints of its source, the view range and the tempo or label that results.
 * ShownLane puts a panel on a real window so that input can reach it, while tests of lengths and
 * saved data use a panel with no window. TempoLane adds a project whose clock is stepped by hand,
 * which ties a point's height to the tempo it plays. Tests that need a window first assert that a
 * display is available.
 */
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/ProjectTestSupport.h"
#include "song/SongArrangement.h"
#include "support/OwnDisplay.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/song/automation/AutomationEditorWindow.h"
#include "ui/song/automation/AutomationLanePanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::automationLanePanelTest
{

/** A lane panel alone on a window, so that synthesized input reaches it. */
struct ShownLane
{
    // The matrix is optional. With one, the panel can find the parameter its source is routed to
    // and show that parameter's units; without one, it is a plain lane.
    explicit ShownLane (AutomationSource* source, int width = 600, int height = 160, ModulationMatrix* matrix = nullptr)
        : panel (source, matrix)
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (60, 60, width, height);
        panel.setBounds (0, 0, width, height);
        window.addAndMakeVisible (panel);
        // Style flags of 0 ask for a bare window without a title bar. Being on the desktop gives
        // the component a peer, which the input helpers need.
        window.addToDesktop (0);
        window.setVisible (true);
        // Messages posted while the window was being set up are handled here, so that they do not
        // arrive in the middle of a test's input.
        pumpPostedMessages();
    }

    ~ShownLane()
    {
        // The window has to let go of the look and feel before that object is destroyed.
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    // Declared first so that it is destroyed last: members go in reverse order, so the panel goes
    // before the window it sits in, and both before the look and feel.
    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    AutomationLanePanel panel;
};

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

// Moves the pointer to the spot with no button down and then presses there, as a real mouse would.
// The extra modifiers are held during both events. The button stays down until release is called.
void press (juce::Component& c, juce::Point<float> p, juce::ModifierKeys extra = {})
{
    // Without this, a press soon after an earlier one at the same spot could count as the second
    // click of a double-click.
    startNewClickSequence();
    sendMouseEvent (c, p, extra);
    sendMouseEvent (c, p, leftButton.withFlags (extra.getRawFlags()));
}

// There is no separate release event: an event with no button, following one with a button, is the
// release.
void release (juce::Component& c, juce::Point<float> p) { sendMouseEvent (c, p, {}); }

// Two press and release pairs in one click sequence. The sequence is started once, before the
// loop, since starting it again in between would make two single clicks.
void doubleClick (juce::Component& c, juce::Point<float> p)
{
    startNewClickSequence();
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (c, p, leftButton);
        sendMouseEvent (c, p, {});
    }
}

// Turns the wheel over the centre of the component, going through its peer, so the component must
// be on the desktop.
void wheel (juce::Component& c, float deltaY, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // The wheel call carries no modifiers of its own, so they are set in JUCE's global state
    // around it and cleared afterwards; otherwise a held Ctrl would leak into later input.
    juce::ModifierKeys::currentModifiers = mods;
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    const auto inPeer = peer->globalToLocal (c.localPointToGlobal (c.getLocalBounds().toFloat().getCentre()));
    // The time is moved on by the lead of the synthetic mouse clock, so that the wheel event fits
    // in with the times given to the other synthesized events.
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
    // The plot includes its left edge and excludes its right one, so a double-click at exactly
    // left plus width adds no point.
    const Case cases[] = { { "left edge", 0.0f, 1 }, { "inside", 0.5f, 1 }, { "right edge", 1.0f, 0 } };
    for (const auto& c : cases)
    {
        ModulationMatrix matrix;
        auto* source = matrix.addAutomationSource ("Lane");
        ShownLane shown (source);
        const auto plot = shown.panel.getPlotArea();
        const juce::Point<float> at { plot.getX() + c.x * plot.getWidth(), plot.getCentreY() };
        doubleClick (shown.panel, at);
        EXPECT_EQ (source->getNumBreakpoints(), c.points) << c.where;
        if (c.points == 1)
        {
            // An empty lane shows 32 beats, so the left edge is beat 0 and the middle is beat 16.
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
    // The steps are far finer than the spacing. Even if the plot filled the panel's 600 pixels,
    // 0.7 pixels would be 0.7 * 32 / 600, about 0.04 beats, while neighbouring points must lie
    // more than 0.1 beats apart. Many of the moves must therefore add no point.
    for (float x = plot.getX() + 10.0f; x < plot.getRight() - 10.0f; x += 0.7f)
        sendMouseEvent (shown.panel, { x, plot.getCentreY() + 30.0f * std::sin (x / 25.0f) }, shiftDown);

    // Taken while the button is still down, because the release thins the points out.
    const auto drawn = source->getBreakpoints();
    ASSERT_GT (drawn.size(), 20u);
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GT (drawn[i].beat - drawn[i - 1].beat, 0.1) << i;

    auto expected = drawn;
    // The expected result comes from the same function with a tolerance of 0.02. The test thus
    // pins down that the release simplifies, and by how much, but not how the simplifying works.
    AutomationSource::simplifyPoints (expected, 0.02f);
    // If nothing were removed, the comparison below would also pass for a release that did no
    // simplifying.
    ASSERT_LT (expected.size(), drawn.size()) << "the stroke has points the tolerance removes";
    // The release is sent at the centre height rather than on the curve, and the sizes below match
    // only if it adds no point of its own.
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
    const juce::Point<float> point { shown.panel.xForBeat (8.0), shown.panel.yForValue (0.0f) };

    press (shown.panel, point.translated (2.0f, 2.0f));   // within the hit radius
    // Well outside the plot on both sides, 60 pixels to the left and 40 above, so beat and value
    // both have to be limited.
    const juce::Point<float> beyond { plot.getX() - 60.0f, plot.getY() - 40.0f };
    sendMouseEvent (shown.panel, beyond, leftButton);
    release (shown.panel, beyond);
    const auto points = source->getBreakpoints();
    ASSERT_EQ (points.size(), 1u);
    // Compared exactly, as a limited value is the limit itself and not a rounded result.
    EXPECT_EQ (points[0].beat, 0.0);
    EXPECT_EQ (points[0].value, 1.0f);

    // The right button deletes the point it is pressed on.
    const juce::Point<float> moved { shown.panel.xForBeat (0.0), shown.panel.yForValue (1.0f) };
    // The point has moved to the corner, so its position was worked out afresh above. The new
    // click sequence keeps this press apart from the drag.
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
    // Eight bars of 4/4 are 8 * 4 = 32 beats.
    eightBars.lengthBars = 8;
    arrangement.addSection (eightBars);

    struct Case
    {
        const char* what;
        std::vector<double> beats;
        bool withArrangement;
        double contentBeats;
    };
    // Without an enabled arrangement the length is the last point plus 4 beats, but at least 32:
    // 60 gives 64, 50 gives 54, and 27.5 gives 31.5, which is raised to 32. An enabled arrangement
    // sets the length alone, so the point at 50 does not stretch its 32 beats.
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
        // The project is given the arrangement in every case and only this flag differs, so the
        // last row shows that a disabled arrangement is passed over in favour of the points.
        arrangement.setEnabled (c.withArrangement);
        project.setSongArrangement (&arrangement);
        AutomationLanePanel panel (source);
        panel.setBounds (0, 0, 600, 160);
        panel.setProject (&project);
        EXPECT_DOUBLE_EQ (panel.getContentBeats(), c.contentBeats) << c.what;
        // A new panel is not zoomed, so its view spans the whole content.
        EXPECT_DOUBLE_EQ (panel.getViewEndBeat() - panel.getViewStartBeat(), c.contentBeats) << c.what;
    }
    // The arrangement is declared after the project and so is destroyed before it. Pointing the
    // project back at its own arrangement keeps it from holding a dangling pointer while it is
    // torn down.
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

    // With Ctrl the wheel zooms; twenty turns are more than enough to reach the limit.
    for (int i = 0; i < 20; ++i)
        wheel (shown.panel, 1.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (shown.panel.getZoom(), 16.0f);
    // 32 beats of content at zoom 16 leave 32 / 16 = 2 beats in view.
    EXPECT_DOUBLE_EQ (shown.panel.getViewEndBeat() - shown.panel.getViewStartBeat(), 2.0);

    const double before = shown.panel.getViewStartBeat();
    // A negative delta moves the view towards later beats. There is room for that because the
    // wheel zoomed in at the centre of the panel and not at its right end.
    wheel (shown.panel, -1.0f, {});
    EXPECT_GT (shown.panel.getViewStartBeat(), before) << "zoomed in, the wheel scrolls";

    // More steps out than are needed, so the test also shows that zooming out stops at 1 and that
    // the view returns to beat 0 instead of keeping an offset.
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

    AutomationEditorWindow* window = nullptr;
    // The panel does not hand out the window it opens, so the window is looked for among the
    // desktop's components.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<AutomationEditorWindow*> (juce::Desktop::getInstance().getComponent (i)))
            window = w;
    ASSERT_NE (window, nullptr);
    // Closing deletes the window, after which the raw pointer dangles. The SafePointer turns null
    // instead, which lets the last line check the deletion.
    juce::Component::SafePointer<AutomationEditorWindow> safeWindow (window);
    EXPECT_EQ (window->getName(), "Automation: Sweep");
    EXPECT_EQ (window->getWidth(), 800);
    auto& lane = window->getLanePanel();
    EXPECT_EQ (lane.getSource(), source);

    // This deletes the source, so the raw pointer must not be used from here on. The two panels,
    // in the card and in the window, must each notice and report no source.
    matrix.removeSource (source->id);
    ASSERT_EQ (matrix.getNumSources(), 0);
    EXPECT_EQ (lane.getSource(), nullptr);
    EXPECT_EQ (shown.panel.getSource(), nullptr);

    // Every action of the window and the card's panel now does nothing.
    const auto plot = lane.getPlotArea();
    for (auto* panel : { &lane, &shown.panel })
    {
        // triggerClick only posts the click, and the mode box also notifies later by default, so
        // nothing has happened until the messages are pumped below.
        panel->getClearButton().triggerClick();
        panel->getRecButton().triggerClick();
        panel->getModeBox().setSelectedId (3);
        panel->getWindowButton().triggerClick();
        pumpPostedMessages();
        panel->updateViewRange();
        // Without a source the length falls back to the 32 beats of an empty lane.
        EXPECT_EQ (panel->getContentBeats(), 32.0);
        EXPECT_FALSE (panel->getRecButton().getToggleState()) << "Rec does not arm without a source";
    }
    // Drawing, double-clicking and repainting have no result to compare here; the check is that
    // they run to the end without a source.
    press (lane, plot.getCentre(), juce::ModifierKeys::shiftModifier);
    sendMouseEvent (lane, plot.getCentre().translated (50.0f, 5.0f), leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    release (lane, plot.getCentre().translated (50.0f, 5.0f));
    doubleClick (lane, plot.getCentre());
    lane.repaint();
    pumpPostedMessages();

    // The window button was pressed on both panels, so a count of one means that neither press
    // opened another editor.
    int windows = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        windows += dynamic_cast<AutomationEditorWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (windows, 1) << "the window button opens nothing without a source";

    // Deletes the window along with its lane panel, so the references to them end here.
    window->closeButtonPressed();
    pumpPostedMessages();
    EXPECT_EQ (safeWindow.getComponent(), nullptr) << "closing deletes the window";
}

TEST (AutomationLanePanel, SavedPointsThatAreNotNumbersOrOutOfOrderAndAnAbsurdLengthAreShownSafely)
{
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Lane");
    // The points are written into a tree and loaded as a saved project would be, because the test
    // needs values and an order that drawing in the panel would not give.
    juce::ValueTree tree ("ModSource");
    juce::ValueTree list ("Breakpoints");
    // One beat and one value are not numbers, the beat 2 comes after 12, and the last beat is
    // absurdly far away.
    const std::pair<double, float> saved[] = { { 12.0, 0.5f }, { std::nan (""), 0.25f }, { 2.0, std::nan ("") }, { 1.0e12, -0.5f } };
    for (const auto& [beat, value] : saved)
        list.appendChild (juce::ValueTree ("Breakpoint", { { "beat", beat }, { "value", value } }), nullptr);
    tree.appendChild (list, nullptr);
    source->fromValueTree (tree);
    const auto points = source->getBreakpoints();
    // Loading drops none of the four points, so the panel and the curve have to cope with them.
    ASSERT_EQ (points.size(), 4u);

    AutomationLanePanel panel (source);
    panel.setBounds (0, 0, 600, 160);
    // The length is still the last point plus 4 beats, and the beat that is not a number must not
    // spoil the search for the last one. A double holds this sum exactly.
    EXPECT_DOUBLE_EQ (panel.getContentBeats(), 1.0e12 + 4.0);
    for (const float zoom : { 1.0f, 16.0f })
    {
        // The argument is a factor on the current zoom, so 1 leaves the view whole and 16 then
        // takes it to the closest zoom.
        panel.zoomAbout (zoom, panel.getPlotArea().getCentreX());
        juce::Image image (juce::Image::ARGB, 600, 160, true);
        juce::Graphics g (image);
        // Painting into an image needs no window, which is why this test does not ask for a
        // display.
        panel.paintEntireComponent (g, false);   // finishes: one grid line per pixel at most
        EXPECT_TRUE (std::isfinite (panel.getViewStartBeat()));
        // A comparison with a value that is not a number is false, so this also fails if either
        // end of the view is one.
        EXPECT_LE (panel.getViewEndBeat(), panel.getContentBeats());
    }
    float value = 0.0f;
    // Asks for the smooth curve about halfway to the far point, where the stretch between
    // neighbouring points is enormous.
    ASSERT_TRUE (AutomationLanePanel::curveValueAt (points, AutomationSource::smooth, 5.0e11, value));
    EXPECT_TRUE (std::isfinite (value));
}

/** A project whose clock the test steps, with an automation source routed to the tempo as the
    modulation panel routes it (depth 1). */
struct TempoLane
{
    TempoLane()
    {
        // The project's clock takes its time from nowMs, so time passes only when a test adds to
        // it.
        driveClockFrom (project, nowMs);
        source = project.getModulationMatrix().addAutomationSource ("Tempo ride");
        // The route names the source by its id, so a source loaded from a tree must keep that id
        // to go on driving the tempo.
        project.getModulationMatrix().addRoute (source->id, "global:tempo", 1.0f);
    }

    /** Plays from beat 0 until the clock passes the beat; the tempo it plays there. */
    double tempoAtBeat (double beat)
    {
        project.getClock().setPosition (0.0);
        project.getClock().start();
        // Each step is 4 ms. The step limit allows 800 seconds of playing and ends the loop if the
        // clock never reaches the beat; at 20 BPM a beat lasts 3 seconds, or 750 steps.
        for (int step = 0; step < 200000 && project.getClock().getBeat() < beat; ++step)
        {
            nowMs += 4.0;
            project.getClock().timerStep();
        }
        // Read before the clock stops, while the lane is still driving the tempo.
        const double tempo = project.getClock().getTempo();
        project.getClock().stop();
        return tempo;
    }

    ProjectEngine env;
    OrvelProject project { env.engine };
    double nowMs = 0.0;
    // Owned by the project's modulation matrix, not by this struct.
    AutomationSource* source = nullptr;
};

TEST (AutomationLanePanel, APointDrawnAtTheBottomPlaysTheMinimumAndOneAtAQuarterOfTheHeightAQuarterOfTheRange)
{
    ASSERT_TRUE (displayAvailable());
    TempoLane lane;
    ShownLane shown (lane.source, 600, 200, &lane.project.getModulationMatrix());
    const auto plot = shown.panel.getPlotArea();
    // Sent synchronously so that the source has already changed when the next line reads its mode.
    shown.panel.getModeBox().setSelectedId (2, juce::sendNotificationSync);   // Step: each point holds to the next
    ASSERT_EQ (lane.source->getInterpolation(), AutomationSource::step);

    // The bottom row of pixels and a quarter of the way up from it, double-clicked.
    const float bottomRow = plot.getBottom() - 1.0f;
    const float quarter = bottomRow - 0.25f * (plot.getHeight() - 1.0f);
    doubleClick (shown.panel, { shown.panel.xForBeat (2.0), bottomRow });
    doubleClick (shown.panel, { shown.panel.xForBeat (10.0), quarter });
    const auto points = lane.source->getBreakpoints();
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].value, 0.0f);
    EXPECT_NEAR (points[1].value, 0.25f, 1.0e-6f);

    // The tempo target spans 20..300 BPM: the bottom plays 20, a quarter of the height 90.
    EXPECT_NEAR (lane.tempoAtBeat (4.0), 20.0, 0.01);
    EXPECT_NEAR (lane.tempoAtBeat (11.0), 90.0, 0.01);

    // The plot shows the range in the parameter's units.
    const auto target = shown.panel.getTarget();
    // The units come from the route, which the panel finds through the matrix it was given.
    EXPECT_TRUE (target.routed);
    EXPECT_EQ (AutomationLanePanel::formatValue (target, 0.0f), "20 BPM");
    EXPECT_EQ (AutomationLanePanel::formatValue (target, 1.0f), "300 BPM");
    EXPECT_EQ (AutomationLanePanel::formatValue (target, 0.25f), "90 BPM");
}

TEST (AutomationLanePanel, ALanePointSavedBelowTheRangePlaysTheMinimumAsBeforeAndShowsAtTheBottom)
{
    ASSERT_TRUE (displayAvailable());
    TempoLane lane;
    // The tree carries the source's own id, so that the route made in TempoLane still finds the
    // source after loading.
    juce::ValueTree tree ("ModSource", { { "id", lane.source->id.toString() }, { "name", "Saved ride" } });
    juce::ValueTree list ("Breakpoints");
    for (const auto& [beat, value] : { std::pair<double, float> { 0.0, -0.6f }, { 8.0, 0.5f } })
        list.appendChild (juce::ValueTree ("Breakpoint", { { "beat", beat }, { "value", value } }), nullptr);
    tree.appendChild (list, nullptr);
    lane.source->fromValueTree (tree);
    // Set after loading, so that the mode is Step whatever the load left. The first point then
    // holds up to beat 8, and beat 2 plays it without any blending.
    lane.source->setInterpolation (AutomationSource::step);
    ShownLane shown (lane.source, 600, 200, &lane.project.getModulationMatrix());

    EXPECT_NEAR (lane.tempoAtBeat (2.0), 20.0, 0.01) << "a saved -0.6 plays the minimum, as it did";
    // The limit is applied when playing and drawing; the stored number stays, so saving the
    // project again would not change it.
    EXPECT_FLOAT_EQ (lane.source->getBreakpoints()[0].value, -0.6f) << "the saved point is left as it was";
    EXPECT_FLOAT_EQ (shown.panel.yForValue (-0.6f), shown.panel.getPlotArea().getBottom() - 1.0f) << "drawn where it plays";
}

TEST (AutomationLanePanel, APointsValueIsTypedInTheParametersUnitsAndNonsenseIsRefusedWithAMessage)
{
    // The value editor takes the keyboard focus, which a shared display may give to other windows.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    TempoLane lane;
    lane.source->addBreakpoint (8.0, 0.5f);
    ShownLane shown (lane.source, 600, 200, &lane.project.getModulationMatrix());
    // The window must really be on the screen before its editor can be given the keyboard focus.
    ASSERT_TRUE (waitUntilMapped (shown.window));
    const juce::Point<float> point { shown.panel.xForBeat (8.0), shown.panel.yForValue (0.5f) };

    struct Case
    {
        const char* typed;
        float share;      // the point's value afterwards
        bool refused;
    };
    // The order matters, as each row starts from the value the one before left. 90 gives (90 - 20)
    // / 280 = 0.25 and 300 gives 1, which the refused rows must then leave alone. 19.5 is just
    // below the minimum and is refused rather than raised to 20.
    const Case cases[] = {
        { "90", 0.25f, false },
        { "300 BPM", 1.0f, false },
        { "NaN", 1.0f, true },
        { "inf", 1.0f, true },
        { "", 1.0f, true },
        { "fast", 1.0f, true },
        { "19.5", 1.0f, true },
        { "20", 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // The height is worked out again for each row because an accepted value moves the point up
        // or down; its beat, and so its x, stays.
        const auto at = juce::Point<float> { point.x, shown.panel.yForValue (lane.source->getBreakpoints()[0].value) };
        doubleClick (shown.panel, at);
        auto& editor = shown.panel.getValueEditor();
        ASSERT_TRUE (editor.isVisible()) << "a double-click on the point opens its value";
        ASSERT_TRUE (editor.hasKeyboardFocus (false));
        pressKey (editor, juce::KeyPress (juce::KeyPress::deleteKey));   // the shown value is selected
        // Typed one character at a time through the editor's own key handling. Letters must get
        // through too, as the refusal comes only on Return.
        for (const auto character : juce::String (c.typed))
            pressKey (editor, juce::KeyPress (0, {}, character));
        EXPECT_EQ (editor.getText(), c.typed);
        ASSERT_TRUE (pressKey (editor, juce::KeyPress (juce::KeyPress::returnKey)));
        // The editor closes whether the text is accepted or refused; a refusal shows only in the
        // panel's message.
        ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return ! editor.isVisible(); })) << "Return takes the value";
        const auto points = lane.source->getBreakpoints();
        ASSERT_EQ (points.size(), 1u) << "typing never adds or removes a point";
        EXPECT_NEAR (points[0].value, c.share, 1.0e-6f);
        EXPECT_EQ (points[0].beat, 8.0);
        // The last row follows several refusals, so it also shows that an accepted value clears
        // the old message.
        EXPECT_EQ (shown.panel.getMessage(), c.refused ? "Type a number from 20 to 300 BPM." : "");
    }
}

TEST (AutomationLanePanel, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* source = matrix.addAutomationSource ("Filter sweep");
    // This lane has no route and its points go below zero, unlike the lane over a parameter's
    // range in the next test.
    const std::pair<double, float> points[] = { { 0.0, -0.6f }, { 4.0, 0.2f }, { 8.0, 0.8f }, { 14.0, -0.2f },
                                                { 20.0, 0.5f }, { 26.0, -0.8f }, { 31.0, 0.1f } };
    for (const auto& [beat, value] : points)
        source->addBreakpoint (beat, value);
    // Set before the panel is made, so the check below shows that a new panel reads the mode from
    // its source.
    source->setInterpolation (AutomationSource::smooth);
    ShownLane shown (source, 600, 160);
    EXPECT_EQ (shown.panel.getModeBox().getText(), "Smooth") << "the box shows the source's mode";
    const auto file = saveScreenshot (shown.panel, "automation-lane");
    // The file is read back to show that a valid image of the panel's full size was written.
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 600);
    EXPECT_EQ (image.getHeight(), 160);
}

TEST (AutomationLanePanel, ScreenshotOfALaneOverAParametersWholeRange)
{
    ASSERT_TRUE (displayAvailable());
    ProjectEngine env;
    OrvelProject project (env.engine);
    auto* keys = addInstrument (project, "Keys");
    auto& matrix = project.getModulationMatrix();
    auto* source = matrix.addAutomationSource ("Keys fade");
    // The target is the node's id followed by the parameter's name, and the gain is what gives the
    // panel its dB unit.
    matrix.addRoute (source->id, keys->getIdText() + ":gain", 1.0f);
    // A fade in from the bottom (the minimum) to the top, a dip to a quarter and a fade out.
    const std::pair<double, float> points[] = { { 0.0, 0.0f }, { 6.0, 1.0f }, { 12.0, 0.9f }, { 16.0, 0.25f },
                                                { 22.0, 0.75f }, { 28.0, 0.5f }, { 31.0, 0.0f } };
    for (const auto& [beat, value] : points)
        source->addBreakpoint (beat, value);
    // The matrix is passed in so that the panel can look up the route and label the plot in dB.
    ShownLane shown (source, 800, 240, &matrix);
    const auto target = shown.panel.getTarget();
    ASSERT_TRUE (target.routed);
    EXPECT_EQ (target.unit, "dB");
    EXPECT_EQ (shown.panel.getChildren().contains (&shown.panel.getValueEditor()), true);

    // The point at a quarter held under the pointer shows the value it plays.
    const juce::Point<float> held { shown.panel.xForBeat (16.0), shown.panel.yForValue (0.25f) };
    // Pressed without a release until the picture is taken, since the value is shown while the
    // point is held.
    startNewClickSequence();
    sendMouseEvent (shown.panel, held, {});
    sendMouseEvent (shown.panel, held, leftButton);
    const auto file = saveScreenshot (shown.panel, "automation-lane-full-range");
    release (shown.panel, held);
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 800);
    // The expected text follows the same straight line from minimum to maximum as the tempo does,
    // here between the node's own gain limits, with one decimal and the unit.
    EXPECT_EQ (AutomationLanePanel::formatValue (target, 0.25f),
               juce::String (PluginNode::minGainDb + 0.25f * (PluginNode::maxGainDb - PluginNode::minGainDb), 1) + " dB");
}

} // namespace orvel::test::automationLanePanelTest
