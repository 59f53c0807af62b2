// Gestures on the canvas background, through synthesized input: the hand tool pans, presses near a
// box start nothing, the rubber band selects (adding with Ctrl), the wheel zooms, Backspace
// deletes and dropped files ask for nodes in a row.

#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/parts/NodeCanvasFileDrops.h"
#include "ui/canvas/parts/NodeCanvasGestures.h"

namespace orvel::test::nodeCanvasGesturesTest
{

// Sends synthesized mouse, wheel and key input to a shown canvas and reads back its pan, zoom,
// selection and the calls recorded in s.heard. The helpers dragOnCanvas and wheelOnCanvas turn
// points in canvas component coordinates into the event sequences a real device would give. Each
// test builds its own ShownCanvas, so no view or selection passes from one test to the next. Where
// recorded calls are checked after a selection was made, the list is cleared in between, so that
// it holds just what the input under test caused.
constexpr auto leftButton = juce::ModifierKeys::leftButtonModifier;

// Sends a whole drag as five events: hover, press, a move to the midpoint, a move to the end,
// release. The modifiers in extra are held from hover to release; the left button is added for the
// middle three alone.
void dragOnCanvas (NodeCanvas& canvas, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys extra = {})
{
    // The pointer arrives with no button down, so the next event counts as a press at this point.
    sendMouseEvent (canvas, from, extra);
    sendMouseEvent (canvas, from, extra.withFlags (leftButton));
    // An intermediate move makes the gesture handle more than one step: from (800, 600) to (850,
    // 630) it passes (825, 615).
    sendMouseEvent (canvas, (from + to) * 0.5f, extra.withFlags (leftButton));
    sendMouseEvent (canvas, to, extra.withFlags (leftButton));
    sendMouseEvent (canvas, to, extra);
}

// Sends one wheel event through the window's peer, so the canvas must be in a window on the
// desktop. Without a peer the assertion records a failure and leaves this helper, but the calling
// test goes on.
void wheelOnCanvas (NodeCanvas& canvas, juce::Point<float> at, float deltaY)
{
    auto* peer = canvas.getPeer();
    ASSERT_NE (peer, nullptr);
    // Value-initialised, so there is no horizontal movement and the flags are false unless set
    // here.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    // The peer expects positions relative to itself, so the point goes from canvas to screen and
    // then to peer coordinates.
    const auto inPeer = peer->globalToLocal (canvas.localPointToGlobal (at));
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::Time::currentTimeMillis(), wheel);
}

TEST (CanvasGestures, TheHandToolPansAndRightClickStillOpensTheMenu)
{
    ShownCanvas s;
    auto& a = s.addNode (0, "A", 100.0f, 100.0f);
    s.canvas.selectOnly (s.boxOf (a));
    s.heard.calls.clear();

    s.canvas.getGestures().setPanMode (true);
    // The view starts unpanned at zoom 1, so a drag of (50, 30) is also the pan, and the box goes
    // from (100, 100) to (150, 130).
    dragOnCanvas (s.canvas, { 800.0f, 600.0f }, { 850.0f, 630.0f });
    EXPECT_EQ (s.canvas.getPan(), juce::Point<float> (50.0f, 30.0f));
    EXPECT_EQ (s.boxOf (a)->getPosition(), juce::Point<int> (150, 130)) << "the boxes follow";
    EXPECT_FALSE (s.canvas.getGestures().isMarqueeActive());
    EXPECT_FALSE (s.canvas.getGestures().isPanning());
    EXPECT_TRUE (s.canvas.isSelected (s.boxOf (a))) << "panning never clears the selection";

    // The hand tool is still on here: a right press must neither be swallowed by it nor move the
    // view.
    sendMouseEvent (s.canvas, { 800.0f, 600.0f }, juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (s.canvas, { 800.0f, 600.0f }, {});
    EXPECT_TRUE (s.heard.calls.contains ("context"));
    EXPECT_EQ (s.canvas.getPan(), juce::Point<float> (50.0f, 30.0f));

    // A middle-button drag pans without the hand tool.
    s.canvas.getGestures().setPanMode (false);
    // The drag of -20 px adds to the pan already there: 50 - 20 gives 30, and y stays 30.
    sendMouseEvent (s.canvas, { 800.0f, 600.0f }, juce::ModifierKeys::middleButtonModifier);
    sendMouseEvent (s.canvas, { 780.0f, 600.0f }, juce::ModifierKeys::middleButtonModifier);
    sendMouseEvent (s.canvas, { 780.0f, 600.0f }, {});
    EXPECT_EQ (s.canvas.getPan(), juce::Point<float> (30.0f, 30.0f));
}

TEST (CanvasGestures, ThePressNearABoxKeepsTheSelectionAndTheBandSelects)
{
    ShownCanvas s;
    auto& a = s.addNode (0, "A", 100.0f, 100.0f);
    auto& b = s.addNode (0, "B", 500.0f, 100.0f);
    auto& c = s.addNode (0, "C", 900.0f, 500.0f);
    s.canvas.selectOnly (s.boxOf (a));
    s.heard.calls.clear();

    const auto aBounds = s.boxOf (a)->getBoundsInParent().toFloat();
    // 6 px right of the box at mid height is outside its bounds, so the canvas itself gets the
    // press and has to judge the nearness.
    const juce::Point<float> nearA (aBounds.getRight() + 6.0f, aBounds.getCentreY());
    sendMouseEvent (s.canvas, nearA, leftButton);
    sendMouseEvent (s.canvas, nearA, {});
    EXPECT_TRUE (s.canvas.isSelected (s.boxOf (a)));
    EXPECT_FALSE (s.heard.calls.contains ("background"));

    // Ctrl-drag of a band over B adds it to A.
    const auto bBounds = s.boxOf (b)->getBoundsInParent().toFloat();
    // The band starts 30 px outside B, further off than the 6 px press that starts nothing, and
    // ends at B's centre: covering part of a box is enough. The box added last becomes the primary
    // one.
    dragOnCanvas (s.canvas, bBounds.getTopLeft() - juce::Point<float> (30.0f, 30.0f), bBounds.getCentre(),
                  juce::ModifierKeys::commandModifier);
    EXPECT_TRUE (s.canvas.isSelected (s.boxOf (a)));
    EXPECT_TRUE (s.canvas.isSelected (s.boxOf (b)));
    EXPECT_EQ (s.canvas.getPrimarySelection(), s.boxOf (b));

    // A plain band replaces the selection with what it touches.
    const auto cBounds = s.boxOf (c)->getBoundsInParent().toFloat();
    // This band is dragged up and to the left, so it also checks a rectangle whose end lies before
    // its start.
    dragOnCanvas (s.canvas, cBounds.getBottomRight() + juce::Point<float> (30.0f, 30.0f), cBounds.getCentre());
    EXPECT_EQ (s.canvas.getSelectedBoxes(), std::vector<NodeComponent*> { s.boxOf (c) });

    // A click on the background alone clears it and selects nothing.
    sendMouseEvent (s.canvas, { 700.0f, 900.0f }, leftButton);
    sendMouseEvent (s.canvas, { 700.0f, 900.0f }, {});
    EXPECT_TRUE (s.canvas.getSelectedBoxes().empty());
}

TEST (CanvasGestures, TheWheelZoomsAboutThePointerButIgnoresTinyMoves)
{
    ShownCanvas s;
    // A delta of 0.005 must leave zoom and pan exactly as they were, not merely close.
    wheelOnCanvas (s.canvas, { 400.0f, 300.0f }, 0.005f);
    EXPECT_FLOAT_EQ (s.canvas.getZoom(), 1.0f);
    EXPECT_EQ (s.canvas.getPan(), juce::Point<float>());

    wheelOnCanvas (s.canvas, { 400.0f, 300.0f }, 0.5f);
    // Half a wheel unit zooms by 5 percent. To keep x = 400 in place the pan has to become about
    // 400 - 400 * 1.05 = -20.
    EXPECT_NEAR (s.canvas.getZoom(), 1.05f, 1.0e-5f);
    EXPECT_NEAR (s.canvas.viewToCanvas ({ 400.0f, 300.0f }).x, 400.0f, 0.01f) << "the point under the pointer stays";

    // Far more steps than the range needs, so the zoom has to stop at the limit instead of growing
    // past it.
    for (int i = 0; i < 100; ++i)
        wheelOnCanvas (s.canvas, { 400.0f, 300.0f }, 1.0f);
    EXPECT_FLOAT_EQ (s.canvas.getZoom(), NodeCanvas::maxZoom);
}

TEST (CanvasGestures, BackspaceAsksToDeleteTheSelection)
{
    ShownCanvas s;
    auto& a = s.addNode (0, "A", 100.0f, 100.0f);
    auto& b = s.addNode (0, "B", 500.0f, 100.0f);
    // The return value tells whether the key was used; an unused key can go on to other handlers.
    EXPECT_FALSE (s.canvas.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey))) << "nothing selected: not used";

    s.canvas.selectOnly (s.boxOf (a));
    s.heard.calls.clear();
    EXPECT_TRUE (s.canvas.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "delete:A" }));

    // The first Backspace only asked for the deletion, so A is still selected and is named again,
    // ahead of B.
    s.canvas.addToSelection (s.boxOf (b));
    s.heard.calls.clear();
    EXPECT_TRUE (s.canvas.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (s.heard.calls, juce::StringArray ({ "delete:A", "delete:B" })) << "in selection order";

    s.heard.calls.clear();
    // Both boxes are still selected, so it is the Shift modifier alone that makes the canvas
    // refuse this key.
    EXPECT_FALSE (s.canvas.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (s.heard.calls.isEmpty());
}

TEST (CanvasGestures, DroppedFilesAskForNodesInARowJudgedByExtension)
{
    ShownCanvas s;
    s.canvas.setViewState ({ 40.0f, 20.0f }, 2.0f);
    juce::StringArray asked;
    // Both callbacks write to one list, so the check below also covers the order of the requests
    // across the two kinds.
    s.canvas.onMidiFileDropped = [&] (const juce::File& f, juce::Point<float> p) { asked.add ("midi " + f.getFileName() + " " + p.toString()); };
    s.canvas.onAudioFileDropped = [&] (const juce::File& f, juce::Point<float> p) { asked.add ("audio " + f.getFileName() + " " + p.toString()); };

    const juce::StringArray files { "/tmp/in/song.mid", "/tmp/in/Drums.WAV", "/tmp/in/notes.txt", "/tmp/in/loop.rx2" };
    EXPECT_TRUE (s.canvas.isInterestedInFileDrag (files));
    // A name that is just "wav" has no extension and does not count. In the list above, one usable
    // file is enough even with a text file among the rest.
    EXPECT_FALSE (s.canvas.isInterestedInFileDrag ({ "/tmp/in/notes.txt", "/tmp/in/wav" }));

    s.canvas.fileDragEnter (files, 440, 320);
    EXPECT_TRUE (s.canvas.getFileDrops().isFileDragHovering());
    // notes.txt is skipped and leaves no gap: the three accepted files land at x = 200, 380 and
    // 560, which is 180 canvas units apart whatever the zoom.
    s.canvas.filesDropped (files, 440, 320);
    EXPECT_FALSE (s.canvas.getFileDrops().isFileDragHovering());
    // (440, 320) at zoom 2 with pan (40, 20) is canvas point (200, 150).
    EXPECT_EQ (asked, juce::StringArray ({ "midi song.mid 200, 150", "audio Drums.WAV 380, 150", "audio loop.rx2 560, 150" }));
}

} // namespace orvel::test::nodeCanvasGesturesTest
