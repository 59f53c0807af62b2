#include "Main/X11EventPump.h"
#include "support/OwnDisplay.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/pattern/PatternLaneColours.h"
#include "ui/pattern/PianoRollTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::pianoRollGridPaintTest
{


/** A size at which beats and rows fall on whole pixels: 200 px per beat of a 4-beat state and
    30 px rows (12 rows), so that colours can be read back exactly. */
void setWholePixelSize (ShownPianoRoll& r)
{
    r.grid.setSize (32 + 800 + 14, 30 + 360 + 14);
    r.grid.setPitchView (12, 57);
}

void useWholePixelSize (ShownPianoRoll& r)
{
    setWholePixelSize (r);
    ASSERT_DOUBLE_EQ (r.grid.getPixelsPerBeat(), 200.0);
    ASSERT_FLOAT_EQ (r.grid.getRowHeight(), 30.0f);
}

/** Sets a lane's playhead to a beat of a 4-beat state and lets the grid take its frame. */
void putPlayhead (ShownPianoRoll& r, int lane, double beat)
{
    r.pattern.lanes[(size_t) lane].enabled = true;
    r.pattern.lanes[(size_t) lane].position = beat;
    r.grid.uiFrame();
}

/** Paints the grid into an image through a clip region, at a scale, as a window repaint would. */
juce::Image paintClipped (PianoRollGrid& grid, const juce::RectangleList<int>& clip, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) grid.getWidth() * scale),
                       juce::roundToInt ((float) grid.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (clip);
    grid.paintEntireComponent (g, false);
    return image;
}

/** A repaint around a playhead at a beat, inside the column the grid asks for. */
juce::Rectangle<int> columnAt (PianoRollGrid& grid, double beat)
{
    const int x = (int) grid.xForBeat (beat);
    return { x - 2, 30, 4, (int) grid.getGridArea().getHeight() };
}

TEST (PianoRollGridPaint, WithoutAPatternOnlyTheBackgroundAndHintAreDrawn)
{
    ShownPianoRoll r (false);
    const auto image = renderComponent (r.grid);
    EXPECT_TRUE (pixelNear (image, 100, 60, ThemePalette::getBackgroundColour()));
    EXPECT_TRUE (pixelNear (image, 700, 350, ThemePalette::getBackgroundColour()));
    EXPECT_EQ (r.grid.getCacheRenderCount(), 0);
}

TEST (PianoRollGridPaint, NotesSelectionLoopAndPlayheadsAreDrawnWhereTheyBelong)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (1.0, 1.0, 60), pianoRollNote (2.0, 0.5, 62) });
    useWholePixelSize (r);
    r.grid.selectedNotes = { 0 };
    r.pattern.states[0].loopStart = 0.5;
    r.pattern.states[0].loopEnd = 3.0;
    putPlayhead (r, 0, 2.5);
    putPlayhead (r, 1, 2.9);
    const auto image = renderComponent (r.grid);

    const auto background = ThemePalette::getBackgroundColour();
    const auto whiteRow = background.brighter (0.03f);
    const auto blackRow = background.darker (0.08f);
    const auto accent = ThemePalette::getAccentColour();
    auto mid = [&] (int pitch) { return (int) r.grid.rowTop (pitch) + 15; };

    // Note cells in the accent colour, the selected one ringed in the highlight colour.
    EXPECT_TRUE (pixelNear (image, 232 + 190, (int) r.grid.rowTop (60) + 27, accent));
    EXPECT_TRUE (pixelNear (image, 432 + 95, (int) r.grid.rowTop (62) + 27, accent));
    EXPECT_TRUE (pixelNear (image, 231, mid (60), over (whiteRow, ThemePalette::getNoteHighlightColour().withAlpha (0.9f))));
    EXPECT_TRUE (pixelNear (image, 431, mid (62), whiteRow)) << "the unselected note has no ring";

    // Rows of black keys are darker than rows of white keys.
    EXPECT_TRUE (pixelNear (image, 182, mid (61), blackRow));
    EXPECT_TRUE (pixelNear (image, 182, mid (64), whiteRow));

    // A custom loop: strong band, and the grid shaded outside it.
    const auto shade = ThemePalette::getShadowColour().withMultipliedAlpha (0.5f);
    EXPECT_TRUE (pixelNear (image, 82, mid (64), over (whiteRow, shade)));
    EXPECT_TRUE (pixelNear (image, 752, mid (64), over (whiteRow, shade)));
    EXPECT_TRUE (pixelNear (image, 332 + 50, 23, over (ThemePalette::getSurfaceColour().darker (0.3f), accent.withAlpha (0.5f))));

    // Playheads in their lane colours.
    EXPECT_TRUE (pixelNear (image, 531, mid (64), over (whiteRow, getPatternLaneColour (0).withAlpha (0.85f))));
    EXPECT_TRUE (pixelNear (image, 611, mid (64), over (whiteRow, getPatternLaneColour (1).withAlpha (0.85f))));
}

TEST (PianoRollGridPaint, ADefaultLoopIsWeakAndUnshaded)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (1.0, 1.0, 60) });
    useWholePixelSize (r);
    const auto image = renderComponent (r.grid);
    const auto whiteRow = ThemePalette::getBackgroundColour().brighter (0.03f);
    EXPECT_TRUE (pixelNear (image, 82, (int) r.grid.rowTop (64) + 15, whiteRow));
    EXPECT_TRUE (pixelNear (image, 382, 23, over (ThemePalette::getSurfaceColour().darker (0.3f), ThemePalette::getAccentColour().withAlpha (0.2f))));
}

TEST (PianoRollGridPaint, PlayheadFramesAreServedFromTheCacheAndEditsDrawItAgain)
{
    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (1.0, 1.0, 60) });
    useWholePixelSize (r);
    renderComponent (r.grid);
    const int rendered = r.grid.getCacheRenderCount();
    ASSERT_GE (rendered, 1);

    // One lane moves: its old and new columns repaint from the cache, with the line in place.
    putPlayhead (r, 0, 1.5);
    auto image = paintClipped (r.grid, juce::RectangleList<int> (columnAt (r.grid, 1.5)));
    EXPECT_EQ (r.grid.getCacheRenderCount(), rendered);
    EXPECT_TRUE (pixelNear (image, 331, (int) r.grid.rowTop (64) + 15,
                            over (ThemePalette::getBackgroundColour().brighter (0.03f), getPatternLaneColour (0).withAlpha (0.85f))));

    // Two lanes far apart: a paint whose clip spans both columns is still served from the cache.
    putPlayhead (r, 0, 0.5);
    putPlayhead (r, 2, 3.5);
    juce::RectangleList<int> columns;
    columns.add (columnAt (r.grid, 0.5));
    columns.add (columnAt (r.grid, 3.5));
    paintClipped (r.grid, columns);
    EXPECT_EQ (r.grid.getCacheRenderCount(), rendered);

    // A wide repaint that is not only playheads, as after an edit, draws the cache again, once.
    r.grid.deleteNote (0);
    paintClipped (r.grid, juce::RectangleList<int> (r.grid.getLocalBounds()));
    EXPECT_EQ (r.grid.getCacheRenderCount(), rendered + 1);

    // The same wide clip once more after playhead frames: the columns alone do not cover it.
    putPlayhead (r, 0, 1.0);
    paintClipped (r.grid, juce::RectangleList<int> (r.grid.getLocalBounds()));
    EXPECT_EQ (r.grid.getCacheRenderCount(), rendered + 2);

    // A narrow repaint at a new display scale renders the cache at that scale first.
    paintClipped (r.grid, juce::RectangleList<int> (columnAt (r.grid, 2.0)), 2.0f);
    EXPECT_EQ (r.grid.getCacheRenderCount(), rendered + 3);
    paintClipped (r.grid, juce::RectangleList<int> (columnAt (r.grid, 2.0)), 2.0f);
    EXPECT_EQ (r.grid.getCacheRenderCount(), rendered + 3);
}

TEST (PianoRollGridPaint, InAWindowPlayheadsRepaintFromTheCacheAndAnEditRendersOnce)
{
    // Every expose is a wide repaint: on a shared display, other tests' windows closing over this
    // one would send more of them.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    ShownPianoRoll r;
    r.show ({ pianoRollNote (1.0, 1.0, 60), pianoRollNote (2.0, 0.5, 62) });
    // The server makes the window's exposes when it maps it. A round trip on the framework's own
    // connection (the pointer query) brings them into its queue, the pump hands them out, and the
    // peer paints what they ask for at once: after that nothing is left to paint.
    ASSERT_TRUE (waitUntilMapped (r.grid));
    juce::Desktop::getMousePosition();
    X11EventPump events;
    ASSERT_TRUE (events.pumpOnce());
    pumpUiMessages (20);
    r.grid.getPeer()->performAnyPendingRepaintsNow();
    const int settled = r.grid.getCacheRenderCount();
    ASSERT_GE (settled, 1);

    for (int frame = 1; frame <= 10; ++frame)
    {
        putPlayhead (r, 0, 0.3 * frame);
        putPlayhead (r, 3, 3.9 - 0.3 * frame);
        pumpUiMessages (20);
    }
    EXPECT_EQ (r.grid.getCacheRenderCount(), settled);
    EXPECT_DOUBLE_EQ (r.grid.getShownPlayheads()[0].position, 3.0 / 4.0);
    EXPECT_DOUBLE_EQ (r.grid.getShownPlayheads()[3].position, 0.9 / 4.0);

    r.mouse.drag (r.inside (r.notes()[0]), { r.at (1.5, 61) + juce::Point<float> (3.0f, 0.0f) });
    pumpUiMessages (100);
    EXPECT_EQ (r.grid.getCacheRenderCount(), settled + 1);
}

TEST (PianoRollGridPaint, APlayheadAtZeroIsNeitherDrawnNorKept)
{
    ShownPianoRoll r (false);
    r.show ({});
    useWholePixelSize (r);
    const int y = (int) r.grid.rowTop (64) + 15;
    putPlayhead (r, 0, 1.0);
    EXPECT_DOUBLE_EQ (r.grid.getShownPlayheads()[0].position, 0.25);
    EXPECT_TRUE (pixelNear (renderComponent (r.grid), 231, y, over (ThemePalette::getBackgroundColour().brighter (0.03f),
                                                                      getPatternLaneColour (0).withAlpha (0.85f))));

    // Back at exactly 0 the lane shows no line, neither where it was nor at the grid's left edge.
    putPlayhead (r, 0, 0.0);
    EXPECT_DOUBLE_EQ (r.grid.getShownPlayheads()[0].position, 0.0);
    const auto image = renderComponent (r.grid);
    EXPECT_TRUE (pixelNear (image, 231, y, ThemePalette::getBackgroundColour().brighter (0.03f)));
    EXPECT_TRUE (pixelNear (image, 32, y, ThemePalette::getSurfaceColour().brighter (0.08f)));

    // A disabled lane reads position 0, so its line goes at the next frame.
    putPlayhead (r, 1, 2.0);
    EXPECT_DOUBLE_EQ (r.grid.getShownPlayheads()[1].position, 0.5);
    r.pattern.lanes[1].enabled = false;
    r.grid.uiFrame();
    EXPECT_DOUBLE_EQ (r.grid.getShownPlayheads()[1].position, 0.0);
}

TEST (PianoRollGridPaint, HugeLengthsThinTheRulerAndStillDrawTheNotes)
{
    // Steps at ordinary zooms are those of every beat and half beat.
    EXPECT_DOUBLE_EQ (PianoRollGrid::labelStepFor (188.5), 1.0);
    EXPECT_DOUBLE_EQ (PianoRollGrid::lineStepFor (188.5), 0.5);
    EXPECT_DOUBLE_EQ (PianoRollGrid::labelStepFor (10.0), 4.0);
    EXPECT_DOUBLE_EQ (PianoRollGrid::lineStepFor (4.0), 1.0);
    for (const double pixelsPerBeat : { 1e-3, 7.5e-7, 2e-10 })
    {
        EXPECT_GE (PianoRollGrid::labelStepFor (pixelsPerBeat) * pixelsPerBeat, 24.0) << pixelsPerBeat;
        EXPECT_GE (PianoRollGrid::lineStepFor (pixelsPerBeat) * pixelsPerBeat, 3.0) << pixelsPerBeat;
    }

    ShownPianoRoll r (false);
    r.show ({ pianoRollNote (0.0, 1e9, 60), pianoRollNote (1e9 - 4.0, 2.0, 62) }, 1e9);
    setWholePixelSize (r);
    const auto row = [&] (int pitch) { return (int) r.grid.rowTop (pitch) + 27; };
    auto image = renderComponent (r.grid);
    EXPECT_TRUE (pixelNear (image, 432, row (60), ThemePalette::getAccentColour())) << "a note a billion beats long fills the grid";

    r.grid.timeZoom = 8.0f;
    r.grid.timeScroll = 1e9f;
    r.grid.constrainView();
    EXPECT_FLOAT_EQ (r.grid.timeScroll, (float) (1e9 * 7.0 / 8.0));
    image = renderComponent (r.grid);
    EXPECT_TRUE (pixelNear (image, 432, row (60), ThemePalette::getAccentColour()));
}

TEST (PianoRollGridPaint, Screenshot)
{
    ShownPianoRoll r (false);
    r.grid.setSize (800, 400);
    const int melody[][2] = { { 0, 60 }, { 2, 64 }, { 4, 67 }, { 6, 72 }, { 8, 71 }, { 9, 67 }, { 10, 64 }, { 12, 62 },
                              { 13, 65 }, { 14, 69 }, { 15, 67 } };
    r.pattern.states[0].length = 4.0;
    r.pattern.clearNotes();
    for (const auto& [quarter, pitch] : melody)
        r.pattern.addNote (pianoRollNote (quarter * 0.25, pitch == 72 ? 0.75 : 0.5, pitch));
    r.pattern.addNote (pianoRollNote (0.0, 2.0, 48));
    r.pattern.addNote (pianoRollNote (2.0, 2.0, 53));
    r.grid.setPattern (&r.pattern);
    r.grid.setPitchView (26, 47);
    r.grid.selectedNotes = { 3, 4 };
    r.pattern.states[0].loopStart = 0.5;
    r.pattern.states[0].loopEnd = 3.5;
    putPlayhead (r, 0, 1.4);
    putPlayhead (r, 2, 2.7);

    const auto file = saveScreenshot (r.grid, "piano-roll");
    EXPECT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 800);
    EXPECT_EQ (image.getHeight(), 400);
}

} // namespace orvel::test::pianoRollGridPaintTest
