/*
 * Checks the maximizer display by rendering it and by sending it mouse gestures. The drawing tests
 * set state, meters or history, render at a fixed size, and look for blended line colours at the
 * positions Geometry gives for that size. The editing tests use a new host per case and read the
 * edits it recorded: a press on a control sends a preview at once, moves send more, and the
 * release commits. The deletion test destroys the display during a chosen edit and goes on sending
 * input to the host.
 */
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringMaximizerVisual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::mastering::masteringMaximizerVisualTest
{
namespace
{
using namespace orvel::mastering::test;
using orvel::test::colourNear;
using orvel::test::imageIsUniform;

using Geometry = MasteringMaximizerVisual::Geometry;
constexpr int width = 900, height = 360;
const juce::Colour teal (0xFF80E5CA), salmon (0xFFEFA994);

// The display paints a darker shade than the window's own background, so a comparison with the
// plain window colour would fail.
juce::Colour backgroundOf (OrvelLookAndFeel& lf)
{
    return lf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.22f);
}

/** Whether a pixel of the column at x, on the row nearest y or one row off, is near the colour. */
bool markedNear (const juce::Image& image, float x, float y, juce::Colour colour, int tolerance)
{
    const int row = (int) std::round (y);
    for (const int r : { row, row - 1, row + 1 })
        if (colourNear (image.getPixelAt ((int) std::round (x), r), colour, tolerance))
            return true;
    return false;
}

// Starts at the origin, so the positions it returns serve both as image pixels and as mouse
// positions in a host of this size.
Geometry geometry()
{
    return Geometry::forBounds ({ 0, 0, width, height });
}

//==============================================================================
TEST (MasteringMaximizerVisualDrawing, TooSmallShowsOnlyTheBackground)
{
    OrvelLookAndFeel lf;
    MasteringMaximizerVisual display;
    // Each dimension has its own limit: 122 pixels of width and 77 of height are the smallest that
    // draw, and one pixel less in either leaves the display blank.
    for (const auto size : { juce::Point<int> (121, 300), juce::Point<int> (600, 76), juce::Point<int> (60, 40) })
        EXPECT_TRUE (imageIsUniform (renderDisplay (display, lf, size.x, size.y), backgroundOf (lf))) << size.toString();
    for (const auto size : { juce::Point<int> (122, 300), juce::Point<int> (600, 77) })
        EXPECT_FALSE (imageIsUniform (renderDisplay (display, lf, size.x, size.y), backgroundOf (lf))) << size.toString();
}

TEST (MasteringMaximizerVisualDrawing, LevelsAndReductionLieOnTheirScales)
{
    const auto geo = geometry();
    const float H = geo.height;
    // The level axis is linear in dB from -48 at the bottom to +12 at the top, 60 dB in all. The
    // ceiling of -1 dB is therefore 47/60 of the way up.
    EXPECT_NEAR (geo.bottom - geo.yOfLevelDb (-1.0f), 47.0f / 60.0f * H, 1.0e-3f);
    // A linear peak of 2 is +6.02 dB, and (6.02 + 48) / 60 is 0.900.
    EXPECT_NEAR ((geo.bottom - geo.yOfPeak (2.0f)) / H, 0.9f, 0.001f);
    // A peak of 10 is +20 dB, above the axis, and is held at the top edge.
    EXPECT_FLOAT_EQ (geo.yOfPeak (10.0f), geo.top);
    // Zero, negative and undefined peaks have no usable logarithm and must land on the bottom
    // edge.
    for (const float quiet : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FLOAT_EQ (geo.yOfPeak (quiet), geo.bottom) << quiet;
    // Reduction hangs from the top, with 18 dB filling 0.35 of the height. -24 dB is held at that
    // depth, and -9 dB reaches half of it, 0.175.
    EXPECT_NEAR (geo.yOfGainReduction (-24.0f) - geo.top, 0.35f * H, 1.0e-3f);
    EXPECT_NEAR (geo.yOfGainReduction (-9.0f) - geo.top, 0.175f * H, 1.0e-3f);
    for (const float none : { 3.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FLOAT_EQ (geo.yOfGainReduction (none), geo.top) << none;

    // And the pixels: the ceiling, a steady +6 dB output and a -24 dB reduction where the scales put them.
    OrvelLookAndFeel lf;
    MasteringMaximizerVisual display;
    MasteringVisualSnapshot visual;
    // A constant history makes each trace a horizontal line, so one column is enough to test it.
    visual.outputPeakHistory.fill (2.0f);
    visual.gainReductionHistoryDb.fill (-24.0f);
    display.setSnapshot (visual);
    const auto image = renderDisplay (display, lf, width, height);
    const float x = geo.left + 300.0f;
    // Below the output line the area is filled with teal at 0.15.
    const auto filled = backgroundOf (lf).overlaidWith (teal.withAlpha (0.15f));
    EXPECT_TRUE (markedNear (image, x, geo.yOfLevelDb (-1.0f), filled.overlaidWith (salmon.withAlpha (0.9f)), 12));
    EXPECT_TRUE (markedNear (image, x, geo.yOfPeak (2.0f), backgroundOf (lf).overlaidWith (teal.withAlpha (0.95f)), 12));
    EXPECT_TRUE (markedNear (image, x, geo.yOfGainReduction (-24.0f), filled.overlaidWith (salmon.withAlpha (0.75f)), 12));
    // -12 dB would sit at 0.233 of the height, where no line runs. A match there would mean the
    // colour tolerance is too loose.
    EXPECT_FALSE (markedNear (image, x, geo.yOfGainReduction (-12.0f), filled.overlaidWith (salmon.withAlpha (0.75f)), 12));
}

TEST (MasteringMaximizerVisualDrawing, TheReductionTracePassesBehindTheCeilingAndReductionLabels)
{
    OrvelLookAndFeel lf;
    MasteringMaximizerVisual display;
    // The size is set before the label areas are requested, so that they belong to the layout of
    // the pictures rendered later.
    display.setSize (width, height);
    const auto geo = geometry();
    MeterSnapshot meters;
    meters.moduleGainReductionDb[6] = -3.0f;
    display.setMeters (meters);
    // Rounded outwards to whole pixels, so that partly covered edge pixels are compared as well.
    const auto ceilingLabel = display.getCeilingLabelArea().getSmallestIntegerContainer();
    const auto reductionLabel = display.getGainReductionLabelArea().getSmallestIntegerContainer();
    ASSERT_FALSE (ceilingLabel.isEmpty());
    ASSERT_FALSE (reductionLabel.isEmpty());

    // A steady reduction whose trace runs through the middle of a label, against one far below both.
    const auto withReduction = [&] (float db)
    {
        MasteringVisualSnapshot visual;
        visual.gainReductionHistoryDb.fill (db);
        display.setSnapshot (visual);
        return renderDisplay (display, lf, width, height);
    };
    // The inverse of the reduction scale: a label centre at 0.175 of the height, for example,
    // needs -9 dB to have the trace run through it.
    const auto reductionThrough = [&] (juce::Rectangle<int> label)
    { return -18.0f * ((float) label.getCentreY() - geo.top) / (0.35f * geo.height); };
    // -18 dB is as deep as the trace can go. The assertion below makes sure that this reference
    // line is under both labels, since otherwise it could touch the pixels being compared.
    const auto away = withReduction (-18.0f);
    ASSERT_GT (geo.yOfGainReduction (-18.0f), (float) std::max (ceilingLabel.getBottom(), reductionLabel.getBottom()));

    for (const auto& label : { ceilingLabel, reductionLabel })
    {
        SCOPED_TRACE (label.toString().toStdString());
        const float db = reductionThrough (label);
        ASSERT_NEAR (geo.yOfGainReduction (db), (float) label.getCentreY(), 0.5f);
        const auto through = withReduction (db);
        int inLabel = 0;
        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                inLabel += through.getPixelAt (x, y) != away.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (inLabel, 0) << "the trace leaves the label's text untouched";
        // Looks 20 pixels to the right of the label, or to the left when that would leave the
        // history area.
        const int beside = label.getRight() + 20 < (int) geo.historyRight ? label.getRight() + 20 : label.getX() - 20;
        // Without this part a trace that was not drawn at all would also leave the label unchanged
        // and pass.
        bool drawnBeside = false;
        for (const int y : { label.getCentreY() - 1, label.getCentreY(), label.getCentreY() + 1 })
            drawnBeside = drawnBeside || through.getPixelAt (beside, y) != away.getPixelAt (beside, y);
        EXPECT_TRUE (drawnBeside) << "and shows beside it";
    }
}

TEST (MasteringMaximizerVisualDrawing, StaticCurveRisesByTheDriveAndFlattensAtTheCeiling)
{
    OrvelLookAndFeel lf;
    MasteringMaximizerVisual display;
    auto s = defaultState();
    s.maximizer.drive = 6.0f;
    s.maximizer.ceiling = -1.0f;
    display.setState (s);
    const auto image = renderDisplay (display, lf, width, height);
    const auto geo = geometry();
    const auto background = backgroundOf (lf);
    const auto curve = background.overlaidWith (teal.withAlpha (0.9f));

    const auto onCurve = [&] (float input, float output)
    { return markedNear (image, geo.gainCurveX (input), geo.gainCurveY (output), curve, 30); };
    // Under the ceiling the output is the input plus the drive: -12 dB in gives -6 dB out.
    for (const float input : { -30.0f, -20.0f, -12.0f })
        EXPECT_TRUE (onCurve (input, input + 6.0f)) << input;
    // With 6 dB of drive and a ceiling of -1 the curve bends at an input of -7 dB. An input of -5
    // would reach +1 but has to stay at -1, so the test also makes sure that the rising line does
    // not carry on.
    for (const float input : { -5.0f, 0.0f, 8.0f })
    {
        EXPECT_TRUE (onCurve (input, -1.0f)) << input;
        EXPECT_FALSE (onCurve (input, input + 6.0f)) << input;
    }
}

TEST (MasteringMaximizerVisualDrawing, UnusableInputDrawsWithoutFailing)
{
    OrvelLookAndFeel lf;
    MasteringMaximizerVisual display;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto s = defaultState();
    // Three fields are not finite. The third, a release of 0, is finite but lies under the
    // shortest release of 10.
    s.maximizer = { nan, inf, 0.0f, -inf };
    display.setState (s);
    EXPECT_TRUE (allFinite (display.getState()));
    MeterSnapshot meters;
    meters.moduleGainReductionDb.fill (nan);
    display.setMeters (meters);
    MasteringVisualSnapshot visual;
    visual.sampleRate = 0.0;
    visual.inputPeakHistory.fill (inf);
    visual.outputPeakHistory.fill (nan);
    visual.gainReductionHistoryDb.fill (-inf);
    display.setSnapshot (visual);
    for (const auto size : { juce::Point<int> (900, 360), juce::Point<int> (123, 78), juce::Point<int> (0, 0) })
        renderDisplay (display, lf, size.x, size.y); // must neither crash nor trip the sanitizers
    // Bad input must not end in a blank display either: something still has to be drawn over the
    // background.
    EXPECT_FALSE (imageIsUniform (renderDisplay (display, lf, 900, 360), backgroundOf (lf)));
}

//==============================================================================
using Host = DisplayHost<MasteringMaximizerVisual>;

TEST (MasteringMaximizerVisualEditing, PressInTheSidePanelPicksTheControlByHeight)
{
    const auto geo = geometry();
    struct Case
    {
        float share;
        std::int32_t mode;
    };
    // The panel is split by height at 0.45 and 0.85 into release, drive and link, and the cases
    // sit on both sides of each boundary.
    const Case cases[] = { { 0.05f, MasteringMaximizerVisual::dragRelease }, { 0.44f, MasteringMaximizerVisual::dragRelease },
                           { 0.45f, MasteringMaximizerVisual::dragDrive },   { 0.84f, MasteringMaximizerVisual::dragDrive },
                           { 0.85f, MasteringMaximizerVisual::dragLink },    { 0.99f, MasteringMaximizerVisual::dragLink } };
    for (const auto& c : cases)
    {
        Host host (width, height);
        // The extra 0.01 pixel keeps float rounding from putting the exact shares 0.45 and 0.85
        // just above their boundary and so into the previous control.
        const juce::Point<float> p (geo.sideLeft + 0.25f * geo.sideWidth, geo.top + c.share * geo.height + 0.01f);
        host.press (p);
        EXPECT_EQ (host.display->getDragMode(), c.mode) << c.share;
        ASSERT_EQ (host.edits.size(), 1u) << "a press already sets the value";
        EXPECT_FALSE (host.edits[0].commit);
        host.release (p);
        ASSERT_EQ (host.edits.size(), 2u);
        EXPECT_TRUE (host.edits[1].commit);
        EXPECT_EQ (host.display->getDragMode(), MasteringMaximizerVisual::dragNone);
    }
}

TEST (MasteringMaximizerVisualEditing, DragsSetTheirFieldWithinItsLimits)
{
    const auto geo = geometry();
    // The height of a ceiling of -1 dB, where the ceiling line has to be grabbed.
    const float yc = geo.yOfLevelDb (-1.0f);
    const float releaseY = geo.top + 0.2f * geo.height, driveY = geo.top + 0.6f * geo.height, linkY = geo.top + 0.95f * geo.height;
    struct Case
    {
        const char* name;
        juce::Point<float> from, to;
        // A pointer to member lets one loop check whichever field the case is about.
        float MasteringState::Maximizer::*field;
        float expected;
    };
    // The press decides which value a drag changes, and the pointer may then leave that control's
    // area: the drive case that ends 200 pixels above the plot still sets the drive. Drive is the
    // output minus the input at the pointer, so (-12, -6) gives 6. Release is the share of the
    // width times 2000, held at 10 or more, so half way gives 1000.
    const Case cases[] = {
        { "ceiling above the plot", { geo.left + 300.0f, yc }, { geo.left + 300.0f, geo.top - 40.0f }, &MasteringState::Maximizer::ceiling, 0.0f },
        { "ceiling below the plot", { geo.left + 300.0f, yc + 10.0f }, { geo.left + 200.0f, geo.bottom + 40.0f }, &MasteringState::Maximizer::ceiling, -12.0f },
        { "ceiling inside", { geo.left + 300.0f, yc - 10.0f }, { geo.left + 300.0f, geo.yOfLevelDb (-6.0f) }, &MasteringState::Maximizer::ceiling, -6.0f },
        { "release at the left edge", { geo.sideLeft + 50.0f, releaseY }, { geo.sideLeft - 100.0f, releaseY }, &MasteringState::Maximizer::release, 10.0f },
        { "release past the right", { geo.sideLeft + 50.0f, releaseY }, { (float) width + 50.0f, releaseY }, &MasteringState::Maximizer::release, 2000.0f },
        { "release half way", { geo.sideLeft + 50.0f, releaseY }, { geo.sideLeft + 0.5f * geo.sideWidth, releaseY }, &MasteringState::Maximizer::release, 1000.0f },
        { "drive puts the point on the curve", { geo.sideLeft + 50.0f, driveY }, { geo.gainCurveX (-12.0f), geo.gainCurveY (-6.0f) }, &MasteringState::Maximizer::drive, 6.0f },
        { "drive at most 24", { geo.sideLeft + 50.0f, driveY }, { geo.sideLeft, geo.top - 200.0f }, &MasteringState::Maximizer::drive, 24.0f },
        { "link a quarter", { geo.sideLeft + 50.0f, linkY }, { geo.sideLeft + 0.25f * geo.sideWidth, linkY }, &MasteringState::Maximizer::stereoLink, 0.25f },
        { "link past the left", { geo.sideLeft + 50.0f, linkY }, { 0.0f, linkY }, &MasteringState::Maximizer::stereoLink, 0.0f },
    };
    for (const auto& c : cases)
    {
        Host host (width, height);
        host.press (c.from);
        host.moveHeld (c.to);
        host.release (c.to);
        // One edit each for the press, the move and the release, and only the last is committed.
        ASSERT_EQ (host.edits.size(), 3u) << c.name;
        EXPECT_FALSE (host.edits[1].commit) << c.name;
        EXPECT_TRUE (host.edits[2].commit) << c.name;
        // One percent plus 0.01, so an expected 0 still has some room. The ceiling case at -6 gets
        // 0.07 dB, while its grab 10 pixels off the line is worth more than 1.6 dB, so the line
        // must jump to the pointer.
        EXPECT_NEAR (host.edits[2].settings.maximizer.*c.field, c.expected, std::abs (c.expected) * 0.01f + 0.01f) << c.name;
        EXPECT_TRUE (allFinite (host.edits[2].settings)) << c.name;
    }
}

TEST (MasteringMaximizerVisualEditing, PressOutsideBothAreasSendsNothing)
{
    Host host (width, height);
    const auto geo = geometry();
    // The corner, a spot inside the plot but far from the ceiling line, and the gap between the
    // history and the side panel. One host takes the three gestures, so a stray edit from one of
    // them fails the check at the end.
    for (const auto p : { juce::Point<float> (20.0f, 20.0f), juce::Point<float> (geo.left + 300.0f, geo.bottom - 5.0f),
                          juce::Point<float> (geo.historyRight + 10.0f, geo.top + 50.0f) })
    {
        host.press (p);
        // The move matters too: a drag that did not begin on a control must not start one on the
        // way.
        host.moveHeld (p + juce::Point<float> (10.0f, -30.0f));
        host.release (p);
    }
    EXPECT_TRUE (host.edits.empty());
}

TEST (MasteringMaximizerVisualEditing, DoubleClickSendsTheNaturalSettingsEvenWhenSet)
{
    for (const bool alreadyNatural : { true, false })
    {
        Host host (width, height);
        auto s = defaultState();
        if (! alreadyNatural)
            s.maximizer = { 9.0f, -4.0f, 900.0f, 0.3f };
        host.display->setState (s);
        // The point is outside both areas, so the two clicks send no edits of their own and
        // exactly one is expected.
        host.doubleClick ({ 20.0f, 20.0f });
        ASSERT_EQ (host.edits.size(), 1u) << alreadyNatural;
        EXPECT_TRUE (host.edits[0].commit);
        // In order: drive 0, ceiling -1, release 150 and link 1. The edit is sent even when these
        // are the values already in place.
        EXPECT_EQ (host.edits[0].settings.maximizer, (MasteringState::Maximizer { 0.0f, -1.0f, 150.0f, 1.0f }));
    }
}

TEST (MasteringMaximizerVisualDeletion, DisplayDeletedInsideOnEditIsNeverTouchedAgain)
{
    const auto geo = geometry();
    // The first point is on the release control, where a press sends an edit at once. The second
    // touches no control, so only a double-click acts there.
    const juce::Point<float> panel (geo.sideLeft + 40.0f, geo.top + 0.2f * geo.height), outside (20.0f, 20.0f);
    struct Case
    {
        const char* name;
        std::function<bool (size_t, bool, int)> deleteWhen;
        std::function<void (Host&)> gesture;
    };
    // The cases destroy the display at different moments. After "press" it is gone by the first
    // edit, so the move and the release of the same gesture reach a host without it. On the panel
    // the first click already uses up two edits, a preview and a commit, so waiting for a third
    // puts the deletion into the second half of the double-click.
    const Case cases[] = {
        { "release", [] (size_t, bool commit, int) { return commit; },
          [&] (Host& h) { h.press (panel); h.moveHeld (panel + juce::Point<float> (20.0f, 0.0f)); h.release (panel); } },
        { "press", [] (size_t, bool, int) { return true; }, [&] (Host& h) { h.press (panel); h.moveHeld (panel); h.release (panel); } },
        { "double-click", [] (size_t, bool commit, int) { return commit; }, [&] (Host& h) { h.doubleClick (outside); } },
        { "double-click on a panel", [] (size_t edits, bool commit, int) { return commit && edits >= 3; },
          [&] (Host& h) { h.doubleClick (panel); } },
    };
    for (const auto& c : cases)
    {
        Host host (width, height);
        host.deleteWhen = c.deleteWhen;
        c.gesture (host);
        // More input follows once the display is gone, both on the former panel and outside it, to
        // show that no path still leads to the destroyed object.
        EXPECT_TRUE (staysDeletedUnder (host,
                                        [&] (Host& h)
                                        {
                                            h.click (panel);
                                            h.doubleClick (outside);
                                        }))
            << c.name;
    }
}

} // namespace
} // namespace orvel::mastering::masteringMaximizerVisualTest
