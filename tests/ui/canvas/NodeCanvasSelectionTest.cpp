/*
 * Drives selection, clicking and dragging on a shown canvas and compares the calls its listener
 * heard, in order, with the expected list. Direct calls such as addToSelection cover the selection
 * rules, while simulated mouse events cover the path from a box to the canvas. The recorded calls
 * accumulate, so a test clears them once its setup is done. Clicks close together count as one
 * sequence, so tests that need a fresh single click start a new sequence first.
 */
#include "ui/canvas/CanvasTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeCanvasSelectionTest
{

using Mods = juce::ModifierKeys;

// Passing null to selectOnly empties the selection without a report, whereas clearSelection
// reports "background" on each call, even the second one with nothing left to clear.
TEST (NodeCanvasSelection, SelectOnlyNullIsSilentAndClearSelectionAlwaysReports)
{
    ShownCanvas s;
    auto& a = s.addNode (21, "A", 100.0f, 100.0f);
    s.canvas.selectOnly (s.boxOf (a));
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "selected:A" }));
    s.heard.calls.clear();

    s.canvas.selectOnly (nullptr);
    EXPECT_TRUE (s.heard.calls.isEmpty());
    EXPECT_FALSE (s.boxOf (a)->isSelected());
    EXPECT_EQ (s.canvas.getPrimarySelection(), nullptr);

    s.canvas.clearSelection();
    s.canvas.clearSelection();
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "background", "background" }));
}

// The box added last is the primary one. With the order B, C, A, removing A hands the role to C
// and reports it, removing B reports nothing, and removing C empties the selection and reports
// "background".
TEST (NodeCanvasSelection, RemovingThePrimaryOfThreePromotesTheLastAdded)
{
    ShownCanvas s;
    auto* a = s.boxOf (s.addNode (21, "A", 0.0f, 0.0f));
    auto* b = s.boxOf (s.addNode (21, "B", 200.0f, 0.0f));
    auto* c = s.boxOf (s.addNode (21, "C", 400.0f, 0.0f));
    s.canvas.addToSelection (b);
    s.canvas.addToSelection (c);
    s.canvas.addToSelection (a);
    ASSERT_EQ (s.canvas.getPrimarySelection(), a);
    s.heard.calls.clear();

    s.canvas.removeFromSelection (a);
    EXPECT_EQ (s.canvas.getPrimarySelection(), c) << "the most recently added remaining box";
    EXPECT_FALSE (a->isSelected());
    s.canvas.removeFromSelection (b); // not the primary: nothing to report
    s.canvas.removeFromSelection (c);
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "selected:C", "background" }));
    EXPECT_EQ (s.canvas.getPrimarySelection(), nullptr);
}

// B is the primary box when its node is removed, so A takes over. Unlike removeFromSelection, this
// promotion is silent.
TEST (NodeCanvasSelection, RemovingASelectedNodeKeepsTheSelectionConsistent)
{
    ShownCanvas s;
    auto& a = s.addNode (21, "A", 0.0f, 0.0f);
    auto& b = s.addNode (21, "B", 300.0f, 0.0f);
    s.canvas.addConnection (s.boxOf (a), s.boxOf (b), 0, 0);
    s.canvas.addToSelection (s.boxOf (a));
    s.canvas.addToSelection (s.boxOf (b));
    s.heard.calls.clear();

    s.canvas.removeNode (&b);
    EXPECT_EQ (s.canvas.getPrimarySelection(), s.boxOf (a));
    EXPECT_EQ (s.canvas.getSelectedBoxes().size(), 1u);
    EXPECT_TRUE (s.canvas.getCables().empty()) << "the cable to the removed box goes with it";
    EXPECT_TRUE (s.heard.calls.isEmpty());
}

TEST (NodeCanvasSelection, CtrlClickTogglesAndAPlainClickSelectsOnly)
{
    ShownCanvas s;
    auto* a = s.boxOf (s.addNode (21, "A", 100.0f, 100.0f));
    auto* b = s.boxOf (s.addNode (21, "B", 400.0f, 100.0f));

    s.click (*a, boxBodyPoint());
    EXPECT_TRUE (a->isSelected());
    s.click (*b, boxBodyPoint(), Mods (Mods::ctrlModifier));
    // The selected boxes are listed in the order they were added, and the comparison depends on
    // it.
    EXPECT_EQ (s.canvas.getSelectedBoxes(), (std::vector<NodeComponent*> { a, b }));
    s.click (*a, boxBodyPoint(), Mods (Mods::ctrlModifier));
    EXPECT_EQ (s.canvas.getSelectedBoxes(), (std::vector<NodeComponent*> { b }));
    EXPECT_FALSE (a->isSelected());
    startNewClickSequence(); // the next press is no double-click
    s.click (*a, boxBodyPoint());
    EXPECT_EQ (s.canvas.getSelectedBoxes(), (std::vector<NodeComponent*> { a }));
    EXPECT_FALSE (b->isSelected());
}

TEST (NodeCanvasSelection, RightClickOnAnOutputPortOpensTheMenuAndStartsNoCable)
{
    // Declared before the canvas so that it outlives the box that holds a pointer to it.
    struct PortListener : NodeComponent::Listener
    {
        void portDragStarted (NodeComponent*, int port) override { started.push_back (port); }
        std::vector<int> started;
    } ports;

    ShownCanvas s;
    auto* a = s.boxOf (s.addNode (21, "A", 100.0f, 100.0f));
    a->addListener (&ports);
    const auto outputPort = a->getOutputPortPosition (0);

    s.click (*a, outputPort, Mods (Mods::rightButtonModifier));
    EXPECT_TRUE (ports.started.empty());
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "selected:A", "selected:A", "menu:A" }))
        << "the press selects the box, the menu request selects it again, then asks for the menu";

    startNewClickSequence(); // the next press is no double-click
    s.click (*a, outputPort);
    EXPECT_EQ (ports.started, std::vector<int> { 0 }) << "a left press on the same port does start one";
    a->removeListener (&ports);
}

TEST (NodeCanvasSelection, ATripleClickDoubleClicksOnce)
{
    ShownCanvas s;
    auto* a = s.boxOf (s.addNode (21, "A", 100.0f, 100.0f));
    // No new click sequence is started in between, so the three clicks count as one run, and the
    // third must not report a second double-click.
    for (int i = 0; i < 3; ++i)
        s.click (*a, boxBodyPoint());
    int doubleClicks = 0;
    for (const auto& call : s.heard.calls)
        doubleClicks += call == "double:A" ? 1 : 0;
    EXPECT_EQ (doubleClicks, 1) << s.heard.calls.joinIntoString (" ");
}

// Dragging one of several selected boxes moves all of them by the same canvas distance and leaves
// the unselected D in place. The press on A, already selected, must neither reduce the selection
// to A nor report a selection, since only the three moves are expected.
TEST (NodeCanvasSelection, ThreeSelectedBoxesMoveTogether)
{
    ShownCanvas s;
    auto& na = s.addNode (21, "A", 100.0f, 100.0f);
    auto& nb = s.addNode (21, "B", 400.0f, 100.0f);
    auto& nc = s.addNode (21, "C", 700.0f, 300.0f);
    auto& nd = s.addNode (21, "D", 100.0f, 600.0f);
    auto* a = s.boxOf (na);
    for (auto* n : { &na, &nb, &nc })
        s.canvas.addToSelection (s.boxOf (*n));
    s.canvas.setZoom (0.5f, {});
    s.canvas.toggleMinimap(); // the map lies over A's corner of the canvas
    s.heard.calls.clear();

    const auto start = boxBodyPoint();
    // The gesture is a hover, a press, a drag with the button held and a release, which is the
    // event whose modifiers no longer include the button.
    sendMouseEvent (*a, start, {});
    sendMouseEvent (*a, start, Mods (Mods::leftButtonModifier));
    // Box units are canvas units: 60 x 40 of them are 30 x 20 screen pixels at zoom 0.5.
    sendMouseEvent (*a, start + juce::Point<float> (60.0f, 40.0f), Mods (Mods::leftButtonModifier));
    sendMouseEvent (*a, start, {}); // the box has followed the mouse: release where it is now

    const std::pair<CanvasTestNode*, juce::Point<float>> expected[] = {
        { &na, { 160.0f, 140.0f } }, { &nb, { 460.0f, 140.0f } }, { &nc, { 760.0f, 340.0f } }, { &nd, { 100.0f, 600.0f } }
    };
    for (const auto& [node, position] : expected)
    {
        // A starts at (100, 100), so a drag of (60, 40) takes it to (160, 140). One screen pixel
        // is two canvas units at zoom 0.5, hence the tolerance of 2.
        EXPECT_NEAR (node->posX, position.x, 2.0f) << node->name;
        EXPECT_NEAR (node->posY, position.y, 2.0f) << node->name;
    }
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "moved:A", "moved:B", "moved:C" })) << "one nodesMoved per box at the end";
}

TEST (NodeCanvasSelection, AltIsRecordedAfterAFivePixelDragNotAThreePixelOne)
{
    ShownCanvas s;
    auto* a = s.boxOf (s.addNode (21, "A", 100.0f, 100.0f));

    struct Case { float distance; bool altRecorded; };
    // The short drag runs first, on a fresh box, so no earlier drag can have left Alt in the
    // recorded modifiers.
    for (const auto c : { Case { 3.0f, false }, Case { 5.0f, true } })
    {
        startNewClickSequence(); // the next press is no double-click
        const auto start = boxBodyPoint();
        sendMouseEvent (*a, start, {});
        sendMouseEvent (*a, start, Mods (Mods::leftButtonModifier));
        const auto end = start + juce::Point<float> (c.distance, 0.0f);
        sendMouseEvent (*a, end, Mods (Mods::leftButtonModifier | Mods::altModifier));
        // Releases with Alt still held. The position is given relative to the box, which has
        // followed the mouse, so the point is back at the start.
        sendMouseEvent (*a, end - juce::Point<float> (c.distance, 0.0f), Mods (Mods::altModifier));
        EXPECT_EQ ((a->getDragEndModifiers() & Mods::altModifier) != 0, c.altRecorded) << c.distance;
        // Ends the case with neither a button nor a key down, so Alt does not carry over into the
        // next one.
        sendMouseEvent (*a, start, {});
    }
}

} // namespace orvel::test::nodeCanvasSelectionTest
