// The drum grid under a synthesized mouse: where lanes and steps lie, adding, removing and
// selecting hits, the lane labels and note menu, zooming, the loop ruler, and states whose
// length the layout must not trust.

#include "engine/playback/RenderTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/rhythm/RhythmEditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::drumGridTest
{
namespace
{

juce::Colour hitColour (float velocity)
{
    return ThemePalette::getNodeTypeColour (6).withAlpha (0.4f + 0.6f * velocity);
}

/** Whether the pixel at a point of the grid's picture is (nearly) the fill of a hit of that velocity. */
bool showsHit (const juce::Image& image, juce::Point<float> p, float velocity)
{
    const auto pixel = image.getPixelAt ((int) p.x, (int) p.y);
    const auto expected = drawingBackground().overlaidWith (hitColour (velocity));
    // The row under the hit is one of two surface shades; the fill at this alpha hides most of it.
    return colourNear (pixel, expected, 24);
}

//==============================================================================
TEST (DrumGrid, LaneZeroIsTheBottomRowAndADoubleClickAddsAHit)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.mouse.doubleClick (s.at (0.0, 0));
    s.mouse.release (s.at (0.0, 0));
    s.mouse.doubleClick (s.at (0.75, 7));
    s.mouse.release (s.at (0.75, 7));

    EXPECT_EQ (laneText (s.rhythm, 0), "0@0.8");
    EXPECT_EQ (laneText (s.rhythm, 7), "0.75@0.8");
    EXPECT_EQ (totalHits (s.rhythm), 2);
    EXPECT_EQ (s.hitsChanged, 2);

    // Lane 0's row is the last one above the scroll strip.
    const auto l = s.grid.getLayout();
    EXPECT_FLOAT_EQ (l.rowTop (0), 14.0f + 7 * 40.0f);
    EXPECT_FLOAT_EQ (l.rowTop (7), 14.0f);
    const auto image = renderComponent (s.grid);
    EXPECT_TRUE (showsHit (image, s.at (0.0, 0), 0.8f));
    EXPECT_TRUE (showsHit (image, s.at (0.75, 7), 0.8f));
    EXPECT_FALSE (showsHit (image, s.at (0.0, 7), 0.8f));
}

TEST (DrumGrid, AShortStateHasOnlyItsWholeStepsClickable)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.rhythm.states[0].length = 3.9;
    s.rhythm.setHit (3, 3.8, 1.0f);
    s.grid.setRhythm (&s.rhythm);
    EXPECT_EQ (s.grid.getStepCount(), 15);

    // Step 14 (3.5) takes a hit; the partial step 15 shows the hit at 3.8 but takes no click.
    s.mouse.doubleClick (s.at (3.5, 1));
    s.mouse.release (s.at (3.5, 1));
    s.mouse.doubleClick (s.at (3.75, 1));
    s.mouse.release (s.at (3.75, 1));
    EXPECT_EQ (laneText (s.rhythm, 1), "3.5@0.8");
    EXPECT_EQ (s.grid.stepOfHit (3.8), 15);
    EXPECT_TRUE (showsHit (renderComponent (s.grid), s.at (3.75, 3), 1.0f));
}

TEST (DrumGrid, AHitOffTheStepIsDrawnInItsCellWhereADoubleClickAddsASecond)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.rhythm.setHit (2, 1.2, 0.5f);
    s.grid.setRhythm (&s.rhythm);

    const auto image = renderComponent (s.grid);
    EXPECT_TRUE (showsHit (image, s.at (1.0, 2), 0.5f));
    EXPECT_FALSE (showsHit (image, s.at (1.25, 2), 0.5f));

    // The first click of the double click starts a lasso on what it takes for an empty cell.
    s.mouse.move (s.at (1.0, 2));
    s.mouse.press (s.at (1.0, 2));
    EXPECT_EQ (s.grid.getDragMode(), DrumGrid::dragLasso);
    s.mouse.release (s.at (1.0, 2));
    s.mouse.press (s.at (1.0, 2), {}, true);
    s.mouse.release (s.at (1.0, 2));
    EXPECT_EQ (laneText (s.rhythm, 2), "1@0.8 1.2@0.5");
    EXPECT_EQ (s.hitsChanged, 1);
}

TEST (DrumGrid, RightClickRemovesAHitAndRenumbersTheSelection)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    for (double beat : { 0.0, 1.0, 2.0, 3.0 })
        s.rhythm.setHit (1, beat, 0.7f);
    s.rhythm.setHit (4, 2.0, 0.7f);
    s.grid.setRhythm (&s.rhythm);

    s.mouse.click (s.at (1.0, 1));
    s.mouse.click (s.at (3.0, 1), juce::ModifierKeys::shiftModifier);
    s.mouse.click (s.at (2.0, 4), juce::ModifierKeys::shiftModifier);
    s.mouse.click (s.at (2.0, 1), juce::ModifierKeys::shiftModifier);
    s.mouse.click (s.at (2.0, 1), juce::ModifierKeys::shiftModifier);   // toggled off again
    EXPECT_EQ (selectionText (s.grid.selectedHits), "1:1 1:3 4:0");
    EXPECT_EQ (s.selectionChanged, 5);

    // An empty cell: nothing removed, nothing reported.
    s.rightClick (s.at (2.0, 5));
    EXPECT_EQ (s.hitsChanged, 0);
    EXPECT_EQ (totalHits (s.rhythm), 5);

    s.rightClick (s.at (1.0, 1));
    EXPECT_EQ (laneText (s.rhythm, 1), "0@0.7 2@0.7 3@0.7");
    EXPECT_EQ (selectionText (s.grid.selectedHits), "1:2 4:0");
    EXPECT_EQ (s.hitsChanged, 1);

    // A double click on a hit removes it too; its first click had selected it alone.
    s.mouse.doubleClick (s.at (3.0, 1));
    s.mouse.release (s.at (3.0, 1));
    EXPECT_EQ (laneText (s.rhythm, 1), "0@0.7 2@0.7");
    EXPECT_TRUE (s.grid.selectedHits.empty());
    EXPECT_EQ (s.hitsChanged, 2);
}

TEST (DrumGrid, TheLassoReplacesTheSelection)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.rhythm.setHit (0, 0.0, 0.7f);
    s.rhythm.setHit (5, 2.0, 0.7f);
    s.rhythm.setHit (6, 2.5, 0.7f);
    s.rhythm.setHit (6, 3.5, 0.7f);
    s.grid.setRhythm (&s.rhythm);

    s.mouse.click (s.at (0.0, 0));
    ASSERT_EQ (selectionText (s.grid.selectedHits), "0:0");

    // From an empty cell of lane 4 at 1.5 over the hits at 2 (lane 5) and 2.5 (lane 6), with Shift.
    s.mouse.move (s.at (1.5, 4));
    s.mouse.press (s.at (1.5, 4), juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (s.grid.selectedHits.empty()) << "the press on an empty cell empties the selection";
    s.mouse.dragTo (s.at (2.6, 6));
    EXPECT_GT (s.grid.getLasso().getWidth(), 0.0f);
    EXPECT_EQ (selectionText (s.grid.selectedHits), "5:0 6:0");
    s.mouse.release (s.at (2.6, 6));
    EXPECT_TRUE (s.grid.getLasso().isEmpty());
    EXPECT_EQ (s.grid.getDragMode(), DrumGrid::dragNone);
    EXPECT_EQ (selectionText (s.grid.selectedHits), "5:0 6:0");
    EXPECT_EQ (s.hitsChanged, 0);
}

TEST (DrumGrid, LaneLabelsSelectAndTheirFirstPixelsOpenTheNoteMenu)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.rhythm.setHit (3, 0.0, 0.7f);
    s.grid.setRhythm (&s.rhythm);
    s.mouse.click (s.at (0.0, 3));
    ASSERT_FALSE (s.grid.selectedHits.empty());
    s.resetCounts();

    const auto label = [&s] (int lane) { return juce::Point<float> (40.0f, s.at (0.0, lane).y); };
    s.mouse.click (label (3));
    EXPECT_EQ (s.grid.selectedLane, 3);
    EXPECT_TRUE (s.grid.selectedHits.empty());
    s.mouse.click (label (3));
    EXPECT_EQ (s.grid.selectedLane, -1);
    s.mouse.click (label (5));
    EXPECT_EQ (s.grid.selectedLane, 5);
    EXPECT_EQ (s.selectionChanged, 3);

    // The first 16 pixels open the lane's note menu and leave the selection alone.
    s.mouse.click ({ 8.0f, s.at (0.0, 3).y });
    EXPECT_TRUE (engine::test::waitFor ([] { return findOpenMenuWindow() != nullptr; }, 10000)) << "the note menu opened";
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (s.grid.selectedLane, 5);
    EXPECT_EQ (s.selectionChanged, 3);
}

TEST (DrumGrid, TheNoteMenuNamesDrumsAndMarksTheCurrentNote)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    ASSERT_EQ (s.rhythm.getLaneNote (0), 36);
    const auto menu = s.grid.buildNotePickerMenu (0);

    juce::StringArray submenus;
    juce::String item36, item60, lastItem;
    bool ticked36 = false;
    int tickedCount = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        submenus.add (it.getItem().text);
        for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
        {
            const auto& item = inner.getItem();
            tickedCount += item.isTicked ? 1 : 0;
            EXPECT_TRUE (item.isEnabled);
            if (item.itemID == 37)
            {
                item36 = it.getItem().text + ": " + item.text;
                ticked36 = item.isTicked;
            }
            if (item.itemID == 61)
                item60 = it.getItem().text + ": " + item.text;
            lastItem = it.getItem().text + ": " + juce::String (item.itemID) + " " + item.text;
        }
    }
    EXPECT_EQ (submenus.joinIntoString ("|"), "Octave -1 (0-11)|Octave 0|Octave 1|Octave 2 *|Octave 3|Octave 4|Octave 5|Octave 6|"
                                              "Octave 7|Octave 8|Octave 9");
    EXPECT_EQ (item36, "Octave 2 *: C1 - Bass Drum 1");
    EXPECT_TRUE (ticked36);
    EXPECT_EQ (tickedCount, 1);
    EXPECT_EQ (item60, "Octave 4: C3 - Hi Bongo");
    EXPECT_EQ (lastItem, "Octave 9: 128 G8");

    const struct
    {
        int note;
        const char* name;
    } names[] = { { 0, "C-2" }, { 34, "A#0" }, { 35, "B0" }, { 81, "A4" }, { 82, "A#4" }, { 127, "G8" } };
    for (const auto& n : names)
        EXPECT_EQ (DrumGrid::getNoteName (n.note), n.name) << n.note;
    EXPECT_EQ (DrumGrid::getPercussionName (81), "Open Triangle");
    EXPECT_EQ (DrumGrid::getPercussionName (34), "");
    EXPECT_EQ (DrumGrid::getPercussionName (82), "");

    // A choice lands on the node it was made for, and on no other.
    const auto id = s.rhythm.getId();
    s.grid.chooseLaneNote (0, 39, id);
    EXPECT_EQ (s.rhythm.getLaneNote (0), 38);
    EXPECT_EQ (s.hitsChanged, 1);

    Rhythm other;
    s.grid.setRhythm (&other);
    s.grid.chooseLaneNote (0, 50, id);
    s.grid.setRhythm (nullptr);
    s.grid.chooseLaneNote (0, 50, id);
    s.grid.chooseLaneNote (0, 0, id);
    EXPECT_EQ (other.getLaneNote (0), 36);
    EXPECT_EQ (s.rhythm.getLaneNote (0), 38);
    EXPECT_EQ (s.hitsChanged, 1);
}

TEST (DrumGrid, ZoomKeepsTheAnchorAndTheViewStaysInTheState)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.rhythm.states[0].length = 8.0;
    s.grid.setRhythm (&s.rhythm);

    // At zoom 1 the thumb fills the track.
    EXPECT_EQ (s.grid.getScrollBar().getCurrentRangeSize(), 8.0);
    EXPECT_EQ (s.grid.getScrollBar().getMaximumRangeLimit(), 8.0);

    ASSERT_TRUE (clickComponent (s.grid.getZoomOutButton()));
    EXPECT_FLOAT_EQ (s.grid.zoom, 1.0f);

    ASSERT_TRUE (clickComponent (s.grid.getZoomInButton()));
    EXPECT_FLOAT_EQ (s.grid.zoom, 1.25f);
    EXPECT_NEAR (s.grid.viewStart, (8.0 - 8.0 / 1.25) / 2.0, 1.0e-5);
    EXPECT_NEAR (s.grid.getScrollBar().getCurrentRangeSize(), 8.0 / 1.25, 1.0e-5);

    // Ctrl+wheel zooms about the mouse: the beat under it stays under it.
    const float anchorX = 260.0f;
    const double beatBefore = s.grid.xToBeat (anchorX);
    s.mouse.wheel ({ anchorX, 100.0f }, 0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR (s.grid.zoom, 1.25f * 1.15f, 1.0e-4);
    EXPECT_NEAR (s.grid.xToBeat (anchorX), beatBefore, 1.0e-4);

    // The view cannot pass the state's end.
    s.grid.zoom = 2.0f;
    s.grid.viewStart = 10.0f;
    s.grid.updateView();
    EXPECT_FLOAT_EQ (s.grid.viewStart, 4.0f);
    s.grid.viewStart = -3.0f;
    s.grid.updateView();
    EXPECT_FLOAT_EQ (s.grid.viewStart, 0.0f);

    // The wheel scrolls by 0.15 of the view a notch.
    s.mouse.wheel ({ 300.0f, 100.0f }, -1.0f, {});
    EXPECT_NEAR (s.grid.viewStart, 0.15 * 8.0 / 2.0, 1.0e-5);
    EXPECT_GT (s.viewChanged, 0);
}

TEST (DrumGrid, ARulerPressMakesALoopWhoseEndTheSameDragMoves)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;

    s.mouse.move (s.ruler (1.4));
    s.mouse.press (s.ruler (1.4));
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopStart, 1.5);
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopEnd, 2.5);
    s.mouse.dragTo (s.ruler (0.3));
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopEnd, 1.75);
    EXPECT_EQ (s.loopChanged, 0);
    s.mouse.release (s.ruler (0.3));
    EXPECT_EQ (s.loopChanged, 1);

    // The start marker stops a quarter beat before the end.
    s.mouse.drag (s.ruler (1.5), { s.ruler (3.0) });
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopStart, 1.5);
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopEnd, 1.75);
    s.mouse.drag (s.ruler (1.75), { s.ruler (3.2) });
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopEnd, 3.25);
    s.mouse.drag (s.ruler (1.5), { s.ruler (3.9) });
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopStart, 3.0);
    EXPECT_EQ (s.loopChanged, 4);

    // With the loop set, a press away from both markers does nothing.
    s.mouse.click (s.ruler (0.5));
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopStart, 3.0);
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopEnd, 3.25);
    EXPECT_EQ (s.loopChanged, 4);
}

TEST (DrumGrid, LengthsTheLayoutCannotUse)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;

    // 0, negative and not-a-number lengths lay out as 4 beats.
    for (const double length : { 0.0, -2.0, std::nan ("") })
    {
        SCOPED_TRACE (length);
        s.rhythm.states[0].length = length;
        s.grid.setRhythm (&s.rhythm);
        EXPECT_EQ (s.grid.getLayout().length, 4.0);
        EXPECT_EQ (s.grid.getStepCount(), 16);
        EXPECT_DOUBLE_EQ (s.grid.beatToX (4.0), 860.0);
        renderComponent (s.grid);
    }

    // A state of a billion beats seen at zoom 8 from its last eighth: painting draws only the steps
    // in view (walking all 1.6e10 would not finish), and a double click adds the hit of the
    // sixteenth under the mouse, which a right click there removes again.
    s.rhythm.states[0].length = 1.0e9;
    s.grid.setRhythm (&s.rhythm);
    s.grid.stepBeats = 0.0625;
    s.grid.zoom = 8.0f;
    s.grid.viewStart = 1.0e9f;
    s.grid.updateView();
    EXPECT_DOUBLE_EQ (s.grid.viewStart, 8.75e8);
    renderComponent (s.grid);

    const juce::Point<float> middle (460.0f, s.at (0.0, 4).y);
    const double expected = std::floor (s.grid.xToBeat (middle.x) / 0.0625) * 0.0625;
    EXPECT_NEAR (expected, 8.75e8 + 0.5 * 1.25e8, 1.0e3);
    s.mouse.doubleClick (middle);
    s.mouse.release (middle);
    ASSERT_EQ (s.rhythm.states[0].lanes[4].hits.size(), 1u);
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].lanes[4].hits[0].start, expected);
    renderComponent (s.grid);
    s.rightClick (middle);
    EXPECT_TRUE (s.rhythm.states[0].lanes[4].hits.empty());
    EXPECT_EQ (s.hitsChanged, 2);
}

TEST (DrumGrid, WithoutARhythmTheMouseDoesNothing)
{
    ASSERT_TRUE (displayAvailable());
    ShownDrumGrid s;
    s.grid.setRhythm (nullptr);
    s.resetCounts();
    s.mouse.doubleClick ({ 300.0f, 200.0f });
    s.mouse.release ({ 300.0f, 200.0f });
    s.mouse.drag ({ 300.0f, 7.0f }, { { 500.0f, 7.0f } });
    s.mouse.click ({ 40.0f, 200.0f });
    EXPECT_EQ (s.hitsChanged + s.loopChanged + s.selectionChanged, 0);
    EXPECT_EQ (s.grid.selectedLane, -1);
    EXPECT_EQ (totalHits (s.rhythm), 0);
    EXPECT_DOUBLE_EQ (s.rhythm.states[0].loopEnd, -1.0);
    EXPECT_FALSE (s.grid.removeHitAt ({ 300.0f, 200.0f }));
}

} // namespace
} // namespace orvel::test::drumGridTest
