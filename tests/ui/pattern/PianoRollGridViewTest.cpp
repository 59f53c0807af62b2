/*
 * Checks how the piano-roll grid maps beats and pitches to pixels and how its view is clamped,
 * scrolled and zoomed. Apart from the name and label checks, the tests build a ShownPianoRoll,
 * change the view and read the result back from the grid. setPitchView clamps what it is given,
 * while timeZoom and timeScroll are plain fields that can hold out-of-range values until a call
 * such as constrainView runs. Only the wheel test opens a real window, because PianoRollMouse
 * sends its events through the window's peer.
 */
#include "ui/pattern/PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::pianoRollGridViewTest
{

juce::TextButton& buttonTitled (PianoRollGrid& grid, const juce::String& title)
{
    auto* b = findChild<juce::TextButton> (grid, [&] (juce::TextButton& button) { return button.getTitle() == title; });
    EXPECT_NE (b, nullptr) << title;
    return *b;
}

/** A button click as the framework delivers it: posted, then handled by the message loop. */
void click (juce::TextButton& button)
{
    // triggerClick only posts the click, so without the pumping after it the caller would read the
    // view from before the click.
    button.triggerClick();
    pumpUiMessages (10);
}

TEST (PianoRollGridView, NoteNamesAndBeatLabels)
{
    // Octaves start at -2, so the number is pitch / 12 - 2: 61 / 12 = 5 gives 3, and the remainder
    // 1 gives C#.
    const std::pair<int, const char*> names[] = { { 60, "C3" }, { 0, "C-2" }, { 127, "G8" }, { 61, "C#3" }, { 11, "B-2" }, { 69, "A3" } };
    for (const auto& [pitch, name] : names)
        EXPECT_EQ (PianoRollGrid::noteName (pitch), name) << pitch;

    // Beats count from 0 but labels from 1, with four beats to a bar: 13 = 3 * 4 + 1 is the second
    // beat of the fourth bar, "4.2".
    const std::pair<juce::int64, const char*> labels[] = { { 0, "1.1" }, { 1, "1.2" }, { 3, "1.4" }, { 4, "2.1" }, { 13, "4.2" } };
    for (const auto& [beat, label] : labels)
        EXPECT_EQ (PianoRollGrid::beatLabel (beat), label) << beat;
}

TEST (PianoRollGridView, PitchZoomButtonsKeepTwelveToNinetySixRows)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (0, 1, 60) });
    auto& zoomIn = buttonTitled (r.grid, "Zoom In Pitch");
    auto& zoomOut = buttonTitled (r.grid, "Zoom Out Pitch");

    struct Case
    {
        int rows;
        bool in;
        int expected;
    };
    // A click moves by 4 rows and then clamps to 12..96, so 14 zooms in to 12 rather than 10, and
    // 94 zooms out to 96 rather than 98.
    const Case cases[] = { { 16, true, 12 }, { 14, true, 12 }, { 12, true, 12 }, { 20, true, 16 }, { 96, true, 92 },
                           { 92, false, 96 }, { 94, false, 96 }, { 96, false, 96 }, { 12, false, 16 }, { 40, false, 44 } };
    for (const auto& c : cases)
    {
        r.grid.setPitchView (c.rows, 20);
        // Makes sure the starting row count was taken unclamped, so that the check after the click
        // measures the click alone.
        ASSERT_EQ (r.grid.getVisibleRows(), c.rows);
        click (c.in ? zoomIn : zoomOut);
        EXPECT_EQ (r.grid.getVisibleRows(), c.expected) << (c.in ? "in from " : "out from ") << c.rows;
        EXPECT_LE (r.grid.getLowestPitch() + r.grid.getVisibleRows(), 127);
    }

    // Zooming re-centres: 24 rows from 40 go to 28 rows from 38.
    r.grid.setPitchView (24, 40);
    // The middle stays at 40 + 24 / 2 = 52, and 52 - 28 / 2 = 38.
    click (zoomOut);
    EXPECT_EQ (r.grid.getLowestPitch(), 38);
}

TEST (PianoRollGridView, ViewIsClampedAndTheScrollBarsFollowIt)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (0, 1, 60) });

    // The lowest pitch is limited to 127 minus the rows shown, here 127 - 12 = 115.
    r.grid.setPitchView (12, 120);
    EXPECT_EQ (r.grid.getLowestPitch(), 115);
    r.grid.setPitchView (200, -5);
    EXPECT_EQ (r.grid.getVisibleRows(), 96);
    EXPECT_EQ (r.grid.getLowestPitch(), 0);

    // Rows 48..59 put the pitch bar at 68..80 of 0..128.
    r.grid.setPitchView (12, 48);
    // The bar runs downwards while pitches run upwards, so its start is 128 - lowest - rows = 128
    // - 48 - 12.
    auto& pitchBar = r.grid.getPitchScrollBar();
    EXPECT_DOUBLE_EQ (pitchBar.getMinimumRangeLimit(), 0.0);
    EXPECT_DOUBLE_EQ (pitchBar.getMaximumRangeLimit(), 128.0);
    EXPECT_DOUBLE_EQ (pitchBar.getCurrentRange().getStart(), 68.0);
    EXPECT_DOUBLE_EQ (pitchBar.getCurrentRange().getEnd(), 80.0);

    // Zoom 2 on a 4-beat state scrolls 0..2; zoom 1 only 0.
    struct ScrollCase
    {
        float zoom, scroll, expected;
    };
    // The furthest scroll is length - length / zoom: at zoom 4 it is 4 - 1 = 3, so 9 comes back as
    // 3. Zoom 20 is there for the zoom limits checked in the loop.
    const ScrollCase cases[] = { { 2, 1.5f, 1.5f }, { 2, 2.0f, 2.0f }, { 2, 3.0f, 2.0f }, { 2, -1.0f, 0.0f },
                                 { 1, 1.0f, 0.0f }, { 4, 9.0f, 3.0f }, { 20, 0, 0 } };
    for (const auto& c : cases)
    {
        r.grid.timeZoom = c.zoom;
        r.grid.timeScroll = c.scroll;
        r.grid.constrainView();
        EXPECT_FLOAT_EQ (r.grid.timeScroll, c.expected) << "zoom " << c.zoom << " scroll " << c.scroll;
        EXPECT_GE (r.grid.timeZoom, 0.5f);
        EXPECT_LE (r.grid.timeZoom, 8.0f);
    }

    r.grid.timeZoom = 2.0f;
    r.grid.timeScroll = 1.25f;
    r.grid.constrainView();
    auto& timeBar = r.grid.getTimeScrollBar();
    EXPECT_DOUBLE_EQ (timeBar.getMaximumRangeLimit(), 4.0);
    EXPECT_DOUBLE_EQ (timeBar.getCurrentRange().getStart(), 1.25);
    EXPECT_DOUBLE_EQ (timeBar.getCurrentRange().getLength(), 2.0);

    // The bars drive the view back.
    pitchBar.setCurrentRangeStart (40.0, juce::sendNotificationSync);
    // The synchronous notification has moved the view before the setter returns. This is the
    // inverse of the mapping above, with the 12 rows still in force.
    EXPECT_EQ (r.grid.getLowestPitch(), 128 - 40 - 12);
    timeBar.setCurrentRangeStart (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.grid.timeScroll, 0.5f);
}

TEST (PianoRollGridView, WithoutAPatternTheViewStillClampsAndScrollStaysAtZero)
{
    ShownPianoRoll r (false);
    r.grid.timeZoom = 4.0f;
    r.grid.timeScroll = 2.0f;
    // No pattern was ever shown here. This one call also clamps the time scroll written directly
    // above, which at zoom 4 would be allowed on a 4-beat state.
    r.grid.setPitchView (8, 130);
    EXPECT_FLOAT_EQ (r.grid.timeScroll, 0.0f);
    EXPECT_EQ (r.grid.getVisibleRows(), 12);
    EXPECT_EQ (r.grid.getLowestPitch(), 115);
    EXPECT_EQ (r.grid.noteIndexAt (r.at (0.0, 120)), -1);
}

TEST (PianoRollGridView, CentreAndFitFollowTheNotes)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (0, 1, 70), pianoRollNote (1, 1, 80) });
    // The middle of 70 and 80 is 75, and 6 is half the rows shown.
    EXPECT_EQ (r.grid.getLowestPitch(), 75 - 6) << "setPattern centres on the notes";

    // Showing the same Pattern object again still re-centres, here on pitch 3.
    r.show ({ pianoRollNote (0, 1, 2), pianoRollNote (1, 1, 4) });
    EXPECT_EQ (r.grid.getLowestPitch(), 0) << "a middle below half the rows starts at 0";

    r.show ({ pianoRollNote (0, 1, 40), pianoRollNote (1, 1, 100) });
    r.grid.timeZoom = 3.0f;
    r.grid.fitToNotes();
    // margin = max(2, 61 / 4) = 15, span = 60 + 30 = 90, rows = 91, lowest = 25.
    EXPECT_EQ (r.grid.getVisibleRows(), 91);
    EXPECT_EQ (r.grid.getLowestPitch(), 25);
    EXPECT_FLOAT_EQ (r.grid.timeZoom, 1.0f);

    // One note has a span of 0 and the minimum margin of 2, so 5 rows are widened to 12 while the
    // lowest pitch stays at 60 - 2 = 58.
    r.show ({ pianoRollNote (0, 1, 60) });
    r.grid.fitToNotes();
    EXPECT_EQ (r.grid.getVisibleRows(), 12);
    EXPECT_EQ (r.grid.getLowestPitch(), 58);

    r.show ({});
    // A view far from the default shows that fitting an empty pattern sets 12 rows from 48 instead
    // of keeping what was there.
    r.grid.setPitchView (30, 10);
    r.grid.fitToNotes();
    EXPECT_EQ (r.grid.getVisibleRows(), 12);
    EXPECT_EQ (r.grid.getLowestPitch(), 48);
}

TEST (PianoRollGridView, GeometryMapsBeatsAndPitchesBothWays)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (1, 0.5, 60) });
    r.grid.setPitchView (12, 55);
    const auto area = r.grid.getGridArea();
    EXPECT_EQ (area, juce::Rectangle<float> (32.0f, 30.0f, 800.0f - 32.0f - 14.0f, 400.0f - 30.0f - 14.0f));
    // 754 px over 4 beats is 188.5 px per beat at zoom 1.
    EXPECT_DOUBLE_EQ (r.grid.getPixelsPerBeat(), area.getWidth() / 4.0);

    for (const double beat : { 0.0, 1.0, 2.75, 4.0 })
        EXPECT_NEAR (r.grid.beatAtX (r.grid.xForBeat (beat)), beat, 1e-9);
    // Rows are 356 / 12, about 29.67 px, so their edges fall between pixels; at() aims at the
    // middle of a row, away from rounding at the edges.
    for (int pitch = 55; pitch < 67; ++pitch)
        EXPECT_EQ (r.grid.positionToGrid (r.at (1.0, pitch)).pitch, pitch);

    // Points above and below the grid map to its top and bottom rows.
    EXPECT_EQ (r.grid.positionToGrid ({ 100.0f, 2.0f }).pitch, 66);
    EXPECT_EQ (r.grid.positionToGrid ({ 100.0f, 399.0f }).pitch, 55);

    const auto cell = r.grid.getNoteBounds (r.notes()[0]);
    EXPECT_FLOAT_EQ (cell.getX(), (float) r.grid.xForBeat (1.0));
    EXPECT_FLOAT_EQ (cell.getWidth(), (float) (0.5 * r.grid.getPixelsPerBeat()));
    EXPECT_FLOAT_EQ (cell.getHeight(), r.grid.getRowHeight());
    // 0.001 beats would be about 0.19 px, so the minimum width applies.
    EXPECT_FLOAT_EQ (r.grid.getNoteBounds (pianoRollNote (0, 0.001, 60)).getWidth(), 4.0f) << "narrow notes are 4 px wide";
}

TEST (PianoRollGridView, AStateWithoutLengthLaysOutAsFourBeats)
{
    ShownPianoRoll r (false);
    for (const double length : { 0.0, -3.0 })
    {
        // The state keeps the zero or negative length; only the layout falls back to 4 beats,
        // which keeps the pixels per beat finite and positive.
        r.show ({ pianoRollNote (1, 1, 60) }, length);
        EXPECT_DOUBLE_EQ (r.grid.getLayoutLength(), 4.0);
        EXPECT_DOUBLE_EQ (r.grid.getPixelsPerBeat(), r.grid.getGridArea().getWidth() / 4.0);
    }
}

TEST (PianoRollGridView, TimeZoomButtonsZoomAboutTheGridCentre)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (0, 1, 60) });
    const float centre = r.grid.getGridArea().getCentreX();
    const double beatAtCentre = r.grid.beatAtX (centre);
    click (buttonTitled (r.grid, "Zoom In Time"));
    EXPECT_FLOAT_EQ (r.grid.timeZoom, 1.25f);
    // Beat 2 is at the centre. Zoom 1.25 shows 3.2 beats, so the scroll becomes 2 - 1.6 = 0.4.
    EXPECT_NEAR (r.grid.beatAtX (centre), beatAtCentre, 1e-5);
    click (buttonTitled (r.grid, "Zoom Out Time"));
    EXPECT_FLOAT_EQ (r.grid.timeZoom, 1.0f);
    EXPECT_FLOAT_EQ (r.grid.timeScroll, 0.0f);
    // show() reset the counter, so these calls come from the two clicks.
    EXPECT_GT (r.viewChanged, 1);
}

TEST (PianoRollGridView, WheelZoomsAboutThePointerAndScrolls)
{
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (0, 1, 60) }, 16.0);

    // Ctrl+wheel keeps the beat under the pointer.
    for (const float x : { 200.0f, 600.0f, 700.0f })
    {
        const double beat = r.grid.beatAtX (x);
        const float zoom = r.grid.timeZoom;
        // At x = 200 the first step goes from 47.125 to about 54.19 px per beat, so the scroll
        // must move from 0 to about 0.46 to hold beat 3.57 in place.
        r.mouse.wheel ({ x, 200.0f }, 0.5f, juce::ModifierKeys::ctrlModifier);
        EXPECT_FLOAT_EQ (r.grid.timeZoom, std::min (8.0f, zoom * 1.15f)) << x;
        EXPECT_NEAR (r.grid.beatAtX (x), beat, 1e-3) << x;
    }

    // Alt+wheel zooms the rows; the plain wheel scrolls the pitches (up shows higher ones).
    r.grid.setPitchView (24, 40);
    r.mouse.wheel ({ 300.0f, 200.0f }, 1.0f, juce::ModifierKeys::altModifier);
    EXPECT_EQ (r.grid.getVisibleRows(), 18);
    // Read after the row zoom, which may have moved the lowest pitch, so that the next check sees
    // only the plain wheel.
    const int lowest = r.grid.getLowestPitch();
    r.mouse.wheel ({ 300.0f, 200.0f }, 1.0f, {});
    EXPECT_EQ (r.grid.getLowestPitch(), lowest + 4);

    // Shift+wheel scrolls time.
    r.grid.timeZoom = 4.0f;
    r.grid.timeScroll = 4.0f;
    r.grid.constrainView();
    r.mouse.wheel ({ 300.0f, 200.0f }, -0.5f, juce::ModifierKeys::shiftModifier);
    // A shift step is 15% of the visible beats times the wheel delta: 16 / 4 = 4 beats are
    // visible, so half a notch down moves 0.3 beats later, to 4.3.
    EXPECT_NEAR (r.grid.timeScroll, 4.0f + 0.15f * 0.5f * 16.0f / 4.0f, 1e-4);
}

} // namespace orvel::test::pianoRollGridViewTest
