/*
 * Renders the imager display into images and drives it with synthetic mouse gestures, then checks
 * pixels, geometry and handed-out edits. The drawing tests feed state, meters or a snapshot into a
 * display, render it, and compare pixels with positions that Geometry computes for the same size,
 * so both must use identical dimensions. The editing tests build a fresh host for each case,
 * because its list of edits grows over a gesture and the checks count entries. The deletion test
 * destroys the display from inside its own callback and then keeps sending input.
 */
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringBandColours.h"
#include "mastering/editor/displays/MasteringImagerVisual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::mastering::masteringImagerVisualTest
{
namespace
{
using namespace orvel::mastering::test;
using orvel::test::imageIsUniform;

using Geometry = MasteringImagerVisual::Geometry;
// With a side panel of 230 pixels and 42 pixels of margins, a display 1000 wide leaves a plot 728
// wide.
constexpr int width = 1000, height = 420;

// A display too small to draw must show exactly this colour, and the expected line colours are
// blended over it.
juce::Colour backgroundOf (OrvelLookAndFeel& lf)
{
    return lf.findColour (juce::ResizableWindow::backgroundColourId);
}

// Looks at the two imager arrays alone, so a non-finite value elsewhere in the state does not make
// it false.
bool imagerFinite (const MasteringState& s)
{
    for (const float v : s.width)
        if (! std::isfinite (v))
            return false;
    for (const float v : s.imagerCrossover)
        if (! std::isfinite (v))
            return false;
    return true;
}

MasteringVisualSnapshot scopeOf (float left, float right)
{
    MasteringVisualSnapshot visual;
    visual.valid = true;
    for (int j = 0; j < MasteringVisualSnapshot::scopeLength; ++j)
    {
        const float wave = std::sin ((float) j * 0.19f);
        visual.scopeLeft[(size_t) j] = left * wave;
        visual.scopeRight[(size_t) j] = right * wave;
    }
    return visual;
}

//==============================================================================
TEST (MasteringImagerVisualDrawing, SmallSizesAndTheSidePanel)
{
    OrvelLookAndFeel lf;
    MasteringImagerVisual display;
    // The threshold of 180 pixels applies to each dimension by itself: one side of 179 blanks the
    // display even when the other is 400.
    EXPECT_TRUE (imageIsUniform (renderDisplay (display, lf, 179, 400), backgroundOf (lf)));
    EXPECT_TRUE (imageIsUniform (renderDisplay (display, lf, 400, 179), backgroundOf (lf)));
    EXPECT_FALSE (imageIsUniform (renderDisplay (display, lf, 180, 180), backgroundOf (lf)));
    EXPECT_FALSE (Geometry::forSize (180, 180).hasSide);
    EXPECT_FALSE (Geometry::forSize (439, 300).hasSide);

    struct Case
    {
        int width;
        float side;
    };
    // The side panel takes a quarter of the width, held between 125 and 230. At 440 a quarter is
    // 110, so the lower bound applies; 600 gives 150; 1200 would give 300 and is cut to 230.
    for (const auto c : { Case { 440, 125.0f }, Case { 600, 150.0f }, Case { 1200, 230.0f }, Case { 2000, 230.0f } })
    {
        const auto geo = Geometry::forSize (c.width, 300);
        EXPECT_TRUE (geo.hasSide) << c.width;
        EXPECT_FLOAT_EQ (geo.sideWidth, c.side) << c.width;
        EXPECT_FLOAT_EQ (geo.plotWidth, (float) c.width - c.side - 42.0f) << c.width;
    }
}

TEST (MasteringImagerVisualDrawing, CrossoversAndWidthsOnTheirScales)
{
    // At 856 the side panel is 214 wide, which leaves 856 - 214 - 42 = 600 for the plot and gives
    // round numbers below.
    const auto geo = Geometry::forSize (856, 300);
    ASSERT_FLOAT_EQ (geo.plotWidth, 600.0f);
    // The frequency axis is logarithmic from 20 Hz to 20 kHz and starts at x = 12. 200 Hz is one
    // of three decades up, so it lands at 12 + 600 / 3 = 212.
    EXPECT_NEAR (geo.xOfFrequency (200.0f), 212.0f, 0.01f);
    EXPECT_NEAR (geo.xOfFrequency (1500.0f), 387.0f, 0.05f);
    EXPECT_NEAR (geo.xOfFrequency (8000.0f), 532.4f, 0.05f);
    EXPECT_FLOAT_EQ (geo.yOfWidth (0.0f), geo.bottom);
    EXPECT_FLOAT_EQ (geo.yOfWidth (1.0f), geo.bottom - geo.plotHeight / 2.0f);
    EXPECT_FLOAT_EQ (geo.yOfWidth (2.0f), Geometry::top);

    // The level lines of widths 0 and 2 sit on the plot's bottom and top edges.
    OrvelLookAndFeel lf;
    MasteringImagerVisual display;
    auto s = defaultState();
    s.width = { 0.0f, 2.0f, 1.0f, 1.0f };
    display.setState (s);
    const auto image = renderDisplay (display, lf, 856, 300);
    // The band edges are asked for at the same size as the picture, otherwise their x positions
    // would not belong to its pixels.
    display.setSize (856, 300);
    const auto low = display.bandEdges (0), lowMid = display.bandEdges (1);
    // Searches three rows, since the line's edge may fall between pixels, and allows a colour
    // distance of 40 for blending with what lies around it.
    const auto onLine = [&] (float x, float y, int band)
    {
        const auto line = backgroundOf (lf).overlaidWith (masteringBandColour (band).withAlpha (0.95f));
        for (const int dy : { -1, 0, 1 })
            if (orvel::test::colourNear (image.getPixelAt ((int) x, (int) std::round (y) + dy), line, 40))
                return true;
        return false;
    };
    EXPECT_TRUE (onLine (low.getStart() + 0.25f * low.getLength(), geo.bottom, 0));
    EXPECT_TRUE (onLine (lowMid.getStart() + 0.25f * lowMid.getLength(), Geometry::top, 1));
    // The counter-check: the band at width 2 must show no line at the bottom, which proves that
    // the tolerance does not accept plain background.
    EXPECT_FALSE (onLine (lowMid.getStart() + 0.25f * lowMid.getLength(), geo.bottom, 1));
}

TEST (MasteringImagerVisualDrawing, ScopeTraceFollowsTheChannels)
{
    OrvelLookAndFeel lf;
    MasteringImagerVisual display;
    // A valid but silent snapshot gives the reference picture. Whatever differs from it later was
    // drawn by the trace.
    display.setSnapshot (scopeOf (0.0f, 0.0f));
    const auto silent = renderDisplay (display, lf, width, height);
    const auto square = Geometry::forSize (width, height).scopeSquare();
    const float cx = square.getCentreX(), cy = square.getCentreY(), R = square.getWidth() / 2.0f;

    struct Case
    {
        const char* name;
        float left, right;
        std::function<bool (float dx, float dy)> onTrace;
        juce::Point<float> end1, end2; // the trace's two ends, in units of R from the centre
    };
    // Equal channels give a vertical line, left alone a diagonal from upper left to lower right.
    // Both end about 0.9 R from the centre (0.64 times the root of 2 is 0.905), although the
    // left-only signal is the weaker one, so the trace's length does not follow the level here.
    const Case cases[] = {
        { "mono", 0.5f, 0.5f, [] (float dx, float) { return std::abs (dx) <= 3.0f; }, { 0.0f, -0.9f }, { 0.0f, 0.9f } },
        { "left only", 0.5f, 0.0f, [] (float dx, float dy) { return std::abs (dx - dy) <= 4.5f; }, { -0.64f, -0.64f }, { 0.64f, 0.64f } },
    };
    for (const auto& c : cases)
    {
        display.setSnapshot (scopeOf (c.left, c.right));
        const auto image = renderDisplay (display, lf, width, height);
        int off = 0;
        bool end1 = false, end2 = false;
        for (int y = (int) square.getY(); y < (int) square.getBottom(); ++y)
            for (int x = (int) square.getX(); x < (int) square.getRight(); ++x)
            {
                if (image.getPixelAt (x, y) == silent.getPixelAt (x, y) || std::abs ((float) y - cy) < 9.0f)
                    continue; // unchanged, or in the rows of the "No stereo signal" text the silent picture has
                const float dx = (float) x - cx, dy = (float) y - cy;
                // A changed pixel away from the expected line counts as an error. The two end
                // flags cover the opposite failure, a trace that is too short or absent and would
                // leave this count at zero.
                off += c.onTrace (dx, dy) ? 0 : 1;
                end1 = end1 || juce::Point<float> (dx, dy).getDistanceFrom (c.end1 * R) < 6.0f;
                end2 = end2 || juce::Point<float> (dx, dy).getDistanceFrom (c.end2 * R) < 6.0f;
            }
        EXPECT_EQ (off, 0) << c.name;
        EXPECT_TRUE (end1 && end2) << c.name;
    }
}

TEST (MasteringImagerVisualDrawing, CorrelationRow)
{
    OrvelLookAndFeel lf;
    MasteringImagerVisual display;
    const auto render = [&] (float correlation)
    {
        MeterSnapshot meters;
        meters.correlation = correlation;
        display.setMeters (meters);
        return renderDisplay (display, lf, width, height);
    };
    const auto one = render (1.0f);
    // An undefined correlation must draw the same bottom strip, 19 rows high, as a correlation of
    // +1.
    const auto nan = render (std::numeric_limits<float>::quiet_NaN());
    for (int y = height - 19; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ (nan.getPixelAt (x, y), one.getPixelAt (x, y)) << x << "," << y;

    const auto minusOne = render (-1.0f);
    // Repeats the row's layout by hand: the bar starts at x = 107 and is 1000 - 24 - 107 - 36 =
    // 833 wide, so zero correlation sits at 523.5.
    const float bw = (float) width - 24.0f - 107.0f - 36.0f, mid = 107.0f + bw / 2.0f;
    const int row = height - 19 + 6 + 3;
    const juce::Colour high (0xFFE5AD6A);
    // At -1 the bar fills from the centre to the left end, so samples across that whole half must
    // have the warning colour exactly.
    for (const float share : { 0.05f, 0.3f, 0.6f, 0.95f })
        EXPECT_EQ (minusOne.getPixelAt ((int) (107.0f + share * (mid - 107.0f)), row), high) << share;
    // The samples on the right half start 2 pixels past the centre, clear of the fill's edge.
    for (const float share : { 0.1f, 0.5f, 0.9f })
        EXPECT_NE (minusOne.getPixelAt ((int) (mid + 2.0f + share * (bw / 2.0f - 4.0f)), row), high) << share;
    EXPECT_EQ (one.getPixelAt ((int) (mid + bw / 4.0f), row), masteringBandColour (0));
}

TEST (MasteringImagerVisualDrawing, UnusableInputDrawsFinitely)
{
    OrvelLookAndFeel lf;
    MasteringImagerVisual display;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto s = defaultState();
    // Mixes non-finite values with 5, which is finite but above the largest width of 2. The state
    // read back must already be finite, so the cleaning happens on the way in and not only while
    // painting.
    s.width = { nan, inf, -inf, 5.0f };
    s.imagerCrossover = { inf, nan, -inf };
    display.setState (s);
    EXPECT_TRUE (imagerFinite (display.getState()));
    MeterSnapshot meters;
    meters.correlation = -inf;
    display.setMeters (meters);
    MasteringVisualSnapshot visual;
    visual.valid = true;
    visual.sampleRate = 0.0;
    visual.outputSpectrumDb.fill (nan);
    visual.scopeLeft.fill (inf);
    // The largest float passes a finiteness check but overflows when doubled or squared, so it
    // tests the arithmetic after that check.
    visual.scopeRight.fill (std::numeric_limits<float>::max());
    display.setSnapshot (visual);
    EXPECT_EQ (display.getScopeCount(), 256);
    EXPECT_TRUE (std::isfinite (display.getScopePoint (3).x) && std::isfinite (display.getScopePoint (3).y));
    for (const auto size : { juce::Point<int> (1000, 420), juce::Point<int> (440, 180), juce::Point<int> (1, 1) })
        renderDisplay (display, lf, size.x, size.y); // must neither crash nor trip the sanitizers
    // An invalid snapshot must also drop the points kept from the previous one.
    visual.valid = false;
    display.setSnapshot (visual);
    EXPECT_EQ (display.getScopeCount(), 0);
}

//==============================================================================
using Host = DisplayHost<MasteringImagerVisual>;

TEST (MasteringImagerVisualEditing, BandDragMovesTheWidthByTwoPerPlotHeight)
{
    constexpr int w = 600, h = 289; // a plot 200 high
    const auto geo = Geometry::forSize (w, h);
    ASSERT_FLOAT_EQ (geo.plotHeight, 200.0f);
    const juce::Point<float> p (geo.xOfFrequency (600.0f), Geometry::top + 120.0f);
    struct Case
    {
        float start;
        float up;
        bool shift;
        float expected;
    };
    // A full plot height is worth a width change of 2, so 50 of 200 pixels add 0.5. Shift scales
    // that to 0.15 of it, giving 1.075. The last two cases pass the range and stop at 0 and 2: 1.8
    // + 0.5 would be 2.3.
    for (const auto c : { Case { 1.0f, 50.0f, false, 1.5f }, Case { 1.0f, 50.0f, true, 1.075f }, Case { 1.0f, -100.0f, false, 0.0f },
                          Case { 1.8f, 50.0f, false, 2.0f } })
    {
        Host host (w, h);
        auto s = defaultState();
        s.width[1] = c.start;
        host.display->setState (s);
        host.press (p);
        EXPECT_EQ (host.display->getDragBand(), 1);
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier | (c.shift ? juce::ModifierKeys::shiftModifier : 0));
        // Sent directly so that the move can carry the shift key along with the left button.
        orvel::test::sendMouseEvent (host.window, p - juce::Point<float> (0.0f, c.up), held);
        host.release (p - juce::Point<float> (0.0f, c.up));
        // The press alone sends nothing. The move sends a preview and the release sends the
        // committed value.
        ASSERT_EQ (host.edits.size(), 2u);
        EXPECT_FALSE (host.edits[0].commit);
        EXPECT_TRUE (host.edits[1].commit);
        EXPECT_NEAR (host.edits[1].settings.width[1], c.expected, 1.0e-4f) << c.up << " " << c.shift;
        EXPECT_EQ (host.display->getDragBand(), -1);
    }
}

TEST (MasteringImagerVisualEditing, DoubleClickSetsFullWidthAwayFromDividers)
{
    const auto geo = Geometry::forSize (width, height);
    auto s = defaultState();
    s.width = { 0.4f, 0.4f, 1.6f, 1.6f };
    const float y = Geometry::top + 100.0f;
    {
        Host host (width, height);
        host.display->setState (s);
        // Seven pixels from the divider still counts as being on it, so neither the widths nor the
        // crossovers may change.
        host.doubleClick ({ geo.xOfFrequency (1500.0f) + 7.0f, y });
        for (const auto& e : host.edits)
            EXPECT_EQ (e.settings.width, s.width);
        EXPECT_EQ (host.display->getState().imagerCrossover, s.imagerCrossover);
    }
    {
        Host host (width, height);
        host.display->setState (s);
        host.doubleClick ({ geo.xOfFrequency (1500.0f) + 30.0f, y });
        ASSERT_FALSE (host.edits.empty());
        EXPECT_TRUE (host.edits.back().commit);
        // Thirty pixels to the right lies in the third band, and only that band goes to 1.
        EXPECT_EQ (host.edits.back().settings.width, (std::array<float, 4> { 0.4f, 0.4f, 1.0f, 1.6f }));
    }
}

TEST (MasteringImagerVisualEditing, DividerDragsKeepTheirLimits)
{
    const auto geo = Geometry::forSize (width, height);
    const float y = Geometry::top + 150.0f;
    const auto crossovers = defaultState().imagerCrossover;
    struct Case
    {
        int crossover;
        float toX, expected;
    };
    // The outer dividers stop at 30 Hz and 18 kHz, inside the axis ends. Neighbours keep a ratio
    // of at least 1.1: above a divider at 200 Hz the next could go no lower than 220 Hz.
    for (const auto c : { Case { 0, -100.0f, 30.0f }, Case { 2, (float) width, 18000.0f }, Case { 1, 0.0f, 1.1f * crossovers[0] },
                          Case { 1, (float) width, crossovers[2] / 1.1f }, Case { 2, geo.xOfFrequency (5000.0f), 5000.0f } })
    {
        Host host (width, height);
        // The grab is 3 pixels off the divider. On a 728-pixel plot that is nearly 3 percent in
        // frequency, well over the 0.5 percent tolerance below, so the divider must move to the
        // pointer itself and not keep the offset.
        const juce::Point<float> from (geo.xOfFrequency (crossovers[(size_t) c.crossover]) - 3.0f, y);
        host.press (from);
        EXPECT_EQ (host.display->getDragCrossover(), c.crossover);
        host.moveHeld ({ c.toX, y });
        host.release ({ c.toX, y });
        ASSERT_EQ (host.edits.size(), 2u);
        EXPECT_NEAR (host.edits[1].settings.imagerCrossover[(size_t) c.crossover], c.expected, c.expected * 0.005f) << c.crossover;
        EXPECT_EQ (host.edits[1].settings.width, defaultState().width);
    }
}

TEST (MasteringImagerVisualEditing, WheelNudgesTheWidthWithinItsRange)
{
    const auto geo = Geometry::forSize (width, height);
    const juce::Point<float> p (geo.xOfFrequency (3000.0f), Geometry::top + 50.0f);
    struct Case
    {
        float delta;
        bool shift;
        float expected;
    };
    // From a width of 1, a delta of 0.5 adds 0.25, or 0.05 with shift. The huge deltas must stop
    // at the range's ends.
    for (const auto c : { Case { 0.5f, false, 1.25f }, Case { 0.5f, true, 1.05f }, Case { 1.0e6f, false, 2.0f }, Case { -1.0e6f, false, 0.0f } })
    {
        Host host (width, height);
        if (c.shift)
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
        host.wheel (p, c.delta);
        // The modifiers are global to the process, so a shift left set here would reach later
        // cases and tests.
        juce::ModifierKeys::currentModifiers = {};
        ASSERT_EQ (host.edits.size(), 1u);
        EXPECT_TRUE (host.edits[0].commit);
        EXPECT_NEAR (host.edits[0].settings.width[2], c.expected, 1.0e-4f) << c.delta;
    }
    Host host (width, height);
    // The first point is left of the plot, which starts at x = 12, and the second is above it.
    host.wheel ({ 5.0f, 100.0f }, 0.5f);
    host.wheel ({ 300.0f, 10.0f }, 0.5f);
    EXPECT_TRUE (host.edits.empty()) << "outside the plot";
}

TEST (MasteringImagerVisualDeletion, DisplayDeletedInsideOnEditIsNeverTouchedAgain)
{
    const auto geo = Geometry::forSize (width, height);
    const juce::Point<float> band (geo.xOfFrequency (600.0f), Geometry::top + 100.0f);
    struct Case
    {
        const char* name;
        std::function<bool (size_t, bool, int)> deleteWhen;
        std::function<void (Host&)> gesture;
    };
    // Each predicate picks the edit during which the display is destroyed. The double-click waits
    // for a committed edit after the first one, so that deletion does not come with the gesture's
    // first edit.
    const Case cases[] = {
        { "drag release", [] (size_t, bool commit, int) { return commit; },
          [&] (Host& h) { h.press (band); h.moveHeld (band + juce::Point<float> (0.0f, -20.0f)); h.release (band); } },
        { "double-click", [] (size_t edits, bool commit, int) { return commit && edits >= 2; }, [&] (Host& h) { h.doubleClick (band); } },
        { "wheel", [] (size_t, bool, int) { return true; }, [&] (Host& h) { h.wheel (band, 0.25f); } },
    };
    for (const auto& c : cases)
    {
        Host host (width, height);
        host.deleteWhen = c.deleteWhen;
        c.gesture (host);
        EXPECT_TRUE (staysDeletedUnder (host,
                                        [&] (Host& h)
                                        {
                                            h.click (band);
                                            h.wheel (band, 0.25f);
                                        }))
            << c.name;
    }
}

TEST (MasteringImagerVisualEditing, TinyComponentAndHugeStepsHandOutFiniteSettings)
{
    // 30 x 40 pixels: a plot one pixel high and a few wide.
    Host host (30, 40);
    // With one pixel of plot height, one pixel of drag is worth the whole width range of 2, so
    // small moves already run far past the limits.
    dragAndWheelFarPastItsEdges (host, { 14.0f, 29.5f });
    EXPECT_GE (host.edits.size(), 5u);
    for (const auto& e : host.edits)
        EXPECT_TRUE (imagerFinite (e.settings));
}

} // namespace
} // namespace orvel::mastering::masteringImagerVisualTest
