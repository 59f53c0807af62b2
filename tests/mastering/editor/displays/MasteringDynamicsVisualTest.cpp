/*
 * Checks the dynamics display in three ways: what it draws, what its mouse gestures send, and
 * whether it survives being deleted by its own callbacks. Drawing tests render to an image and
 * compare pixels with a second render or with positions taken from Geometry. Editing tests place
 * the display in a Host, which plays gestures and records the edits and band selections that come
 * back. A drag sends uncommitted edits while it moves and a committed one on release, whereas one
 * wheel step sends a single committed edit. Most positions are computed from Geometry::forBounds
 * at the shared width and height, so they hold only for a display of that size.
 */
#include "mastering/editor/EditorLook.h"
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringBandColours.h"
#include "mastering/editor/displays/MasteringDynamicsVisual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::mastering::masteringDynamicsVisualTest
{
namespace
{
using namespace orvel::mastering::test;
using orvel::test::imageIsUniform;

using Geometry = MasteringDynamicsVisual::Geometry;
// Geometry built from these bounds must agree with a display of the same size. Tests use that to
// aim mouse points and pick pixels without asking the display.
constexpr int width = 900, height = 420;

juce::Colour backgroundOf (OrvelLookAndFeel& lf)
{
    return lf.findColour (juce::ResizableWindow::backgroundColourId);
}

// Only the form differs from the default state, so a band that a test leaves alone keeps its
// default threshold and ratio.
MasteringState multiband()
{
    auto s = defaultState();
    s.multiband = true;
    return s;
}

// Covers the glue compressor, the four bands, the crossovers and the detector frequency, and stops
// at the first value that is NaN or infinite. It says nothing about ranges: a huge but finite
// value still passes.
bool dynamicsFinite (const MasteringState& s)
{
    for (const auto* c : { &s.glue, &s.dynamicsBands[0], &s.dynamicsBands[1], &s.dynamicsBands[2], &s.dynamicsBands[3] })
        for (const float v : { c->threshold, c->ratio, c->attack, c->release, c->knee, c->makeup, c->range })
            if (! std::isfinite (v))
                return false;
    for (const float f : s.dynamicsCrossover)
        if (! std::isfinite (f))
            return false;
    return std::isfinite (s.detectorHP);
}

bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    // Images of different size count as unequal, which lets the loops below use one image's size
    // for both.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Columns of one image row (from x0, n wide) whose pixels differ between two images. */
int differingColumns (const juce::Image& a, const juce::Image& b, int row, int x0, int n)
{
    int count = 0;
    for (int x = x0; x < x0 + n; ++x)
        count += a.getPixelAt (x, row) != b.getPixelAt (x, row) ? 1 : 0;
    return count;
}

//==============================================================================
TEST (MasteringDynamicsVisualDrawing, TooSmallShowsOnlyTheBackground)
{
    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    // Either side below 180 pixels is enough to suppress the drawing, so each of the first two
    // cases keeps the other side at 400. The check after the loop shows that 180 by 180 already
    // draws.
    for (const auto size : { juce::Point<int> (179, 400), juce::Point<int> (400, 179), juce::Point<int> (1, 1) })
        EXPECT_TRUE (imageIsUniform (renderDisplay (display, lf, size.x, size.y), backgroundOf (lf))) << size.toString();
    EXPECT_FALSE (imageIsUniform (renderDisplay (display, lf, 180, 180), backgroundOf (lf)));
}

TEST (MasteringDynamicsVisualDrawing, StripHeightFollowsTheComponentHeight)
{
    struct Case
    {
        int height;
        float strip;
    };
    // The three heights show a proportional strip with limits: 108 is 36 percent of 300, while the
    // same share would give 72 at a height of 200 and 180 at 500, where 85 and 135 are expected
    // instead. The cards start 24 pixels below the plot and end 8 above the component's bottom,
    // whatever the height.
    for (const auto c : { Case { 200, 85.0f }, Case { 300, 108.0f }, Case { 500, 135.0f } })
    {
        const auto geo = Geometry::forBounds ({ 0, 0, width, c.height });
        EXPECT_FLOAT_EQ ((float) c.height - geo.bottom, c.strip) << c.height;
        EXPECT_FLOAT_EQ (geo.top, 29.0f);
        EXPECT_FLOAT_EQ (geo.card (0, 1).getY(), geo.bottom + 24.0f);
        EXPECT_FLOAT_EQ (geo.card (0, 1).getBottom(), (float) c.height - 8.0f);
    }
}

TEST (MasteringDynamicsVisualDrawing, BroadbandHasOneColumnOneCardAndTheDetectorCurve)
{
    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    display.setSize (width, height);
    const auto geo = display.geometry();
    EXPECT_EQ (display.numColumns(), 1);
    EXPECT_EQ (display.bandArea (0), juce::Rectangle<float> (geo.left, geo.top, geo.width, geo.plotHeight));
    EXPECT_FLOAT_EQ (geo.card (0, display.numColumns()).getWidth(), geo.width - 6.0f);
    // In broadband form there is no divider to grab, and -1 stands for "no crossover here".
    EXPECT_EQ (display.crossoverAt (geo.xOfFrequency (1000.0f)), -1);

    // The curve shows only in broadband form: removing the detector changes the broadband picture
    // along the curve and leaves the multiband one as it is.
    const auto withDetector = [&] (bool multi, float hz)
    {
        // The same display is reused for all four renders, so each call must set the whole state.
        // Only the form and the detector frequency vary between them.
        auto s = multi ? multiband() : defaultState();
        s.detectorHP = hz;
        display.setState (s);
        return renderDisplay (display, lf, width, height);
    };
    const auto broadWith = withDetector (false, 80.0f), broadWithout = withDetector (false, 0.0f);
    const float hz = 40.0f;
    // For a second-order Butterworth high pass the magnitude is 1 / sqrt (1 + (corner / f)^4).
    // With 80 Hz over 40 Hz that is 1 / sqrt (17), or about -12.3 dB.
    const double level = MasteringDynamicsVisual::detectorResponseDb (80.0f, 48000.0, hz);
    EXPECT_NEAR (level, -12.3, 0.5) << "a second-order high pass an octave below its corner";
    // The plot runs from 0 dB at the top to -60 dB at the bottom, so -12.3 dB lies about 20
    // percent of the way down. One row either side is also accepted below, to allow for rounding
    // and the softened edge of the line.
    const int x = juce::roundToInt (geo.xOfFrequency (hz)), y = juce::roundToInt (geo.top + (float) level / -60.0f * geo.plotHeight);
    bool marked = false;
    for (int dy = -1; dy <= 1; ++dy)
        marked = marked || broadWith.getPixelAt (x, y + dy) != broadWithout.getPixelAt (x, y + dy);
    EXPECT_TRUE (marked);
    int rows = 0;
    // Counts every changed row in the single pixel column at 40 Hz. A fill under the curve would
    // change most of that column, a thin line only a few rows.
    for (int r = (int) geo.top; r < (int) geo.bottom; ++r)
        rows += broadWith.getPixelAt (x, r) != broadWithout.getPixelAt (x, r) ? 1 : 0;
    EXPECT_LT (rows, 6) << "one thin curve, not a fill";

    const auto multiWith = withDetector (true, 80.0f), multiWithout = withDetector (true, 0.0f);
    EXPECT_TRUE (imagesEqual (multiWith, multiWithout));
}

TEST (MasteringDynamicsVisualDrawing, FrequencyLabels)
{
    struct Case
    {
        float hz;
        const char* text;
    };
    // Below 1000 Hz the label is a whole number; from 1000 Hz on it is in thousands with one
    // decimal, so exactly 1000 gives "1.0k" and not "1000".
    for (const auto c : { Case { 100.0f, "100" }, Case { 1000.0f, "1.0k" }, Case { 8000.0f, "8.0k" }, Case { 80.0f, "80" },
                          Case { 20000.0f, "20.0k" }, Case { 20.0f, "20" }, Case { 1500.0f, "1.5k" } })
        EXPECT_EQ (masteringFrequencyLabel (c.hz), juce::String (c.text)) << c.hz;

    // The detector label is drawn where its rectangle says.
    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    auto s = defaultState();
    s.detectorHP = 80.0f;
    display.setState (s);
    const auto image = renderDisplay (display, lf, width, height);
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const juce::Rectangle<int> area ((int) geo.left + 8, (int) geo.bottom - 17, 150, 17);
    const auto text = lf.findColour (juce::Label::textColourId);
    // Text edges blend with what lies beneath, so the reference needs the same base: the window
    // background under the first band colour at 13 percent opacity.
    const auto columnFill = backgroundOf (lf).overlaidWith (masteringBandColour (0).withAlpha (0.13f));
    juce::Image expected (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.fillAll (columnFill);
        g.setFont (editorLook::font (false, 9.0f));
        g.setColour (text.withMultipliedAlpha (0.55f));
        g.drawText ("DETECTOR HP 80 Hz", area.toFloat(), juce::Justification::centredLeft, true);
    }
    int differing = 0, inked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getX() + 80; ++x)
        {
            // Counting the pixels that the reference text really covers keeps the comparison from
            // passing on an empty area. The tolerance of 6 in the next step absorbs small blending
            // differences.
            inked += expected.getPixelAt (x, y) != columnFill ? 1 : 0;
            differing += orvel::test::colourNear (image.getPixelAt (x, y), expected.getPixelAt (x, y), 6) ? 0 : 1;
        }
    EXPECT_GT (inked, 30);
    EXPECT_EQ (differing, 0);
}

TEST (MasteringDynamicsVisualDrawing, TransferCurveFollowsTheDiagonalThenTheCap)
{
    DynamicsBand c;
    c.threshold = -18.0f;
    c.ratio = 4.0f;
    c.knee = 6.0f;
    c.makeup = 0.0f;
    c.range = 1.0f;
    // A 6 dB knee around -18 dB spans -21 to -15 dB, so up to and including -21 dB the curve must
    // return its input unchanged. Steps of 0.5 are exact in binary, so the loop does reach -21
    // itself.
    for (float input = -60.0f; input <= -21.0f; input += 0.5f)
        EXPECT_FLOAT_EQ (MasteringDynamicsVisual::transferCurve (c, input), input) << input;
    EXPECT_LT (MasteringDynamicsVisual::transferCurve (c, -20.0f), -20.0f) << "the knee starts below the threshold";
    // With a range of 1 dB the output may never fall more than 1 dB below the input, however far
    // the input is over the threshold. The extra 1.0e-5 allows for float rounding.
    for (float input = -21.0f; input <= 12.0f; input += 0.25f)
        EXPECT_GE (MasteringDynamicsVisual::transferCurve (c, input), input - 1.0f - 1.0e-5f) << input;
    // At 0 dB the input is 18 dB over, and 4:1 alone would take away 13.5 dB. The range cuts that
    // to 1 dB.
    EXPECT_FLOAT_EQ (MasteringDynamicsVisual::transferCurve (c, 0.0f), -1.0f);

    c.knee = 0.0f;
    // The wide range takes the cap out of play, so the points below test threshold and ratio
    // alone. At -10 dB the reduction is 6 dB, well under 60.
    c.range = 60.0f;
    EXPECT_FLOAT_EQ (MasteringDynamicsVisual::transferCurve (c, -18.0f), -18.0f);
    EXPECT_FLOAT_EQ (MasteringDynamicsVisual::transferCurve (c, -18.01f), -18.01f);
    EXPECT_FLOAT_EQ (MasteringDynamicsVisual::transferCurve (c, -10.0f), -16.0f) << "8 dB over at 4:1 comes out 2 dB over";

    // A ratio of 1 reduces nothing, which leaves the makeup gain as a constant offset below and
    // above the threshold.
    c.ratio = 1.0f;
    c.makeup = 3.0f;
    for (const float input : { -50.0f, -18.0f, 0.0f })
        EXPECT_FLOAT_EQ (MasteringDynamicsVisual::transferCurve (c, input), input + 3.0f);
}

TEST (MasteringDynamicsVisualDrawing, RatioStripFillsWithTheRatioOnALogScale)
{
    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    const auto render = [&] (float ratio)
    {
        auto s = defaultState();
        s.glue.ratio = ratio;
        display.setState (s);
        return renderDisplay (display, lf, width, height);
    };
    // At a ratio of 1 the strip is empty. This render is the baseline, so columns that differ from
    // it along the strip's row are the filled ones.
    const auto empty = render (1.0f);
    const auto card = Geometry::forBounds ({ 0, 0, width, height }).card (0, 1);
    const int sx = (int) card.getX() + 8, sw = (int) card.getWidth() - 16, row = (int) (card.getBottom() - 20.0f) + 2;
    struct Case
    {
        float ratio, share;
    };
    // The expected share is log (ratio) / log (20): a ratio of 2 gives 0.693 / 2.996 = 0.231, and
    // 4.47, about the square root of 20, gives one half. The tolerance is 2 percent of the strip's
    // width.
    for (const auto c : { Case { 20.0f, 1.0f }, Case { 1.0f, 0.0f }, Case { 4.47f, 0.5f }, Case { 2.0f, 0.231f } })
        EXPECT_NEAR ((float) differingColumns (render (c.ratio), empty, row, sx, sw) / (float) sw, c.share, 0.02f) << c.ratio;
}

TEST (MasteringDynamicsVisualDrawing, ReductionBarIsScaledByTheCapOfAtLeastSixDecibels)
{
    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    auto s = multiband();
    // This range lies below the 6 dB minimum scale, so the bar must be scaled by 6 dB and not by 1
    // dB.
    s.dynamicsBands[3].range = 1.0f;
    display.setState (s);
    display.setSize (width, height);
    const auto area = display.bandArea (3); // the last column: no divider plate covers its bar
    const auto render = [&] (float reductionDb)
    {
        MeterSnapshot meters;
        // Meters carry reductions as negative decibels, while columnReductionDb reports them as
        // positive.
        meters.dynamicsGainReductionDb[3] = -reductionDb;
        display.setMeters (meters);
        return renderDisplay (display, lf, width, height);
    };
    const auto none = render (0.0f), three = render (3.0f), lots = render (30.0f);
    const int x = (int) (area.getRight() - 7.0f);
    const float track = area.getHeight() - 16.0f;
    const auto barRows = [&] (const juce::Image& image)
    {
        int rows = 0;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
            rows += image.getPixelAt (x, y) != none.getPixelAt (x, y) ? 1 : 0;
        return (float) rows;
    };
    // 3 dB on the 6 dB scale fills half the track. The 30 dB render must stop at the full track
    // instead of running past it.
    EXPECT_NEAR (barRows (three), 0.5f * track, 2.0f);
    EXPECT_NEAR (barRows (lots), track, 2.0f);
}

TEST (MasteringDynamicsVisualDrawing, FormSwitchHidesReductionsUntilTheNextMeters)
{
    OrvelLookAndFeel lf;
    MeterSnapshot meters;
    meters.dynamicsGainReductionDb.fill (-4.0f);
    MasteringDynamicsVisual switched;
    // The display starts in broadband form, so these meters arrive before the switch made by the
    // next call. The order is the point of the test: reductions measured for one form must not be
    // shown for the other.
    switched.setMeters (meters);
    switched.setState (multiband());
    // A negative result means that there is no reduction to show. A real reading is zero or
    // positive, as the 4 dB after the second setMeters shows.
    for (int k = 0; k < 4; ++k)
        EXPECT_LT (switched.columnReductionDb (k), 0.0f) << k;

    MasteringDynamicsVisual neverMetered;
    neverMetered.setState (multiband());
    const auto before = renderDisplay (switched, lf, width, height);
    EXPECT_TRUE (imagesEqual (before, renderDisplay (neverMetered, lf, width, height)))
        << "\"GR -\" and no bars, as before any meters";

    switched.setMeters (meters);
    EXPECT_FLOAT_EQ (switched.columnReductionDb (2), 4.0f);
    EXPECT_FALSE (imagesEqual (before, renderDisplay (switched, lf, width, height)));
}

TEST (MasteringDynamicsVisualDrawing, UnusableInputDrawsFinitely)
{
    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto s = multiband();
    s.dynamicsBands[0] = { nan, inf, -inf, 0.0f, nan, inf, nan };
    s.dynamicsCrossover = { nan, inf, -inf };
    s.detectorHP = nan;
    display.setState (s);
    // The stored state is read back, so this proves that setState replaces unusable values before
    // keeping them.
    EXPECT_TRUE (dynamicsFinite (display.getState()));
    MeterSnapshot meters;
    meters.moduleGainReductionDb.fill (nan);
    // The last value is finite but absurdly large, so a display that filtered only NaN and
    // infinity would still have to cope with it.
    meters.dynamicsGainReductionDb = { nan, inf, -inf, 1.0e9f };
    display.setMeters (meters);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (std::isfinite (display.columnReductionDb (k)));
    EXPECT_EQ (display.headerReductionDb(), 0.0f);
    MasteringVisualSnapshot visual;
    visual.valid = true;
    visual.sampleRate = 0.0;
    visual.inputSpectrumDb.fill (nan);
    display.setSnapshot (visual);
    // A valid snapshot is accepted even with a sample rate of zero and NaN bins: the spectrum
    // keeps its 128 points and the bad levels read as 0. An invalid snapshot, set next, empties
    // it.
    EXPECT_EQ (display.getSpectrumCount(), 128);
    EXPECT_EQ (display.getSpectrumLevel (5), 0.0f);
    visual.valid = false;
    display.setSnapshot (visual);
    EXPECT_EQ (display.getSpectrumCount(), 0);
    for (const auto size : { juce::Point<int> (900, 420), juce::Point<int> (180, 180), juce::Point<int> (1, 1) })
        renderDisplay (display, lf, size.x, size.y); // must neither crash nor trip the sanitizers
    // Returns to broadband form with the unusable values still in the state, so the other drawing
    // path meets them as well.
    s.multiband = false;
    display.setState (s);
    EXPECT_FALSE (imageIsUniform (renderDisplay (display, lf, 900, 420), backgroundOf (lf)));
}

//==============================================================================
using Host = DisplayHost<MasteringDynamicsVisual>;

TEST (MasteringDynamicsVisualEditing, DividerWithinSevenPixelsColumnFromNine)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const float y = geo.top + 0.5f * geo.plotHeight + 30.0f;
    const auto crossovers = multiband().dynamicsCrossover;
    struct Case
    {
        int crossover;
        float offset;
        int mode, index;
    };
    // Crossover k separates band k from band k + 1. Seven pixels either side still grab the
    // divider; at nine the press belongs to the column, so around crossover 0 an offset of -9
    // gives band 0 and +9 gives band 1.
    const Case cases[] = { { 0, -7.0f, MasteringDynamicsVisual::dragCrossover, 0 }, { 0, 7.0f, MasteringDynamicsVisual::dragCrossover, 0 },
                           { 0, -9.0f, MasteringDynamicsVisual::dragThreshold, 0 }, { 0, 9.0f, MasteringDynamicsVisual::dragThreshold, 1 },
                           { 1, 7.0f, MasteringDynamicsVisual::dragCrossover, 1 },  { 2, -9.0f, MasteringDynamicsVisual::dragThreshold, 2 },
                           { 2, 9.0f, MasteringDynamicsVisual::dragThreshold, 3 } };
    for (const auto& c : cases)
    {
        Host host (width, height);
        host.display->setState (multiband());
        const juce::Point<float> p (geo.xOfFrequency (crossovers[(size_t) c.crossover]) + c.offset, y);
        host.press (p);
        EXPECT_EQ (host.display->getDragMode(), c.mode) << c.crossover << " " << c.offset;
        EXPECT_EQ (host.display->getDragIndex(), c.index) << c.crossover << " " << c.offset;
        // Pressing a column also selects and focuses its band, and the callback fires on the
        // press, before any movement. Grabbing a divider selects nothing.
        if (c.mode == MasteringDynamicsVisual::dragThreshold)
        {
            ASSERT_EQ (host.selections.size(), 1u);
            EXPECT_EQ (host.selections[0], c.index);
            EXPECT_EQ (host.display->getFocusedBand(), c.index);
        }
        else
            EXPECT_TRUE (host.selections.empty());
        host.release (p);
        EXPECT_EQ (host.display->getDragMode(), MasteringDynamicsVisual::dragNone);
    }
}

TEST (MasteringDynamicsVisualEditing, BroadbandPlotPressDragsTheGlueThreshold)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    // The whole width acts as one column in broadband form, so a press near either edge or in the
    // middle must reach the same threshold.
    for (const float share : { 0.01f, 0.233f, 0.5f, 0.98f })
    {
        Host host (width, height);
        const juce::Point<float> p (geo.left + share * geo.width, geo.top + 0.6f * geo.plotHeight);
        host.press (p);
        EXPECT_EQ (host.display->getDragMode(), MasteringDynamicsVisual::dragThreshold) << share;
        // The plot's height stands for 60 dB, so a tenth of it upwards adds 6 dB and takes the
        // threshold from -18 to -12. The multiband settings must stay as they were.
        host.moveHeld (p - juce::Point<float> (0.0f, 0.1f * geo.plotHeight));
        host.release (p);
        ASSERT_FALSE (host.edits.empty());
        EXPECT_NEAR (host.edits[0].settings.glue.threshold, -18.0f + 6.0f, 0.05f) << share;
        EXPECT_EQ (host.edits[0].settings.dynamicsBands, defaultState().dynamicsBands);
    }
}

TEST (MasteringDynamicsVisualEditing, CrossoverDragsStopAtTheirLimits)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const float y = geo.top + 0.5f * geo.plotHeight;
    const auto crossovers = multiband().dynamicsCrossover;
    struct Case
    {
        int crossover;
        float toX, expected;
    };
    // The outer crossovers stop at 30 Hz and 18 kHz even when the mouse leaves the window. The
    // middle one must keep a factor of 1.1 from each neighbour, which preserves the ascending
    // order. The last row moves to 300 Hz without meeting a limit.
    const Case cases[] = { { 0, -200.0f, 30.0f },
                           { 2, (float) width + 200.0f, 18000.0f },
                           { 1, 0.0f, 1.1f * crossovers[0] },
                           { 1, (float) width, crossovers[2] / 1.1f },
                           { 0, geo.xOfFrequency (300.0f), 300.0f } };
    for (const auto& c : cases)
    {
        Host host (width, height);
        host.display->setState (multiband());
        const juce::Point<float> from (geo.xOfFrequency (crossovers[(size_t) c.crossover]), y);
        host.press (from);
        host.moveHeld ({ c.toX, y });
        host.release ({ c.toX, y });
        ASSERT_EQ (host.edits.size(), 2u) << c.crossover;
        EXPECT_TRUE (host.edits[1].commit);
        EXPECT_NEAR (host.edits[1].settings.dynamicsCrossover[(size_t) c.crossover], c.expected, c.expected * 0.005f) << c.crossover;
    }
}

TEST (MasteringDynamicsVisualEditing, ThresholdAndRatioDrags)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const auto card = geo.card (1, 4);
    // A drag across this distance covers the whole logarithmic range from 1 to 20, so it
    // multiplies or divides the ratio by 20 before the limits apply.
    const float cardWidth = geo.width / 4.0f - 6.0f;
    const juce::Point<float> column (geo.xOfFrequency (300.0f), geo.top + 0.2f * geo.plotHeight);
    const juce::Point<float> cardTop (card.getCentreX(), card.getY() + 10.0f), ratioZone (card.getCentreX(), card.getBottom() - 10.0f);
    struct Case
    {
        const char* name;
        juce::Point<float> from, by;
        bool shift;
        float DynamicsBand::*field;
        float start, expected;
    };
    // Threshold rows use 60 dB per plot height. With Shift the rate drops to 0.15, so a full
    // height down moves 9 dB, from -18 to -27. The second row moves up a quarter of the height, 15
    // dB, from -30 to -15. For the ratio, half a card width from 4 gives 4 * sqrt (20), about
    // 17.9, while a full width would give 0.2 or 80 and stops at 1 or 20.
    const Case cases[] = {
        { "plot, full height with Shift", column, { 0.0f, geo.plotHeight }, true, &DynamicsBand::threshold, -18.0f, -27.0f },
        { "plot, half the height up", column, { 0.0f, -0.25f * geo.plotHeight }, false, &DynamicsBand::threshold, -30.0f, -15.0f },
        { "plot, past the top", column, { 0.0f, -2.0f * geo.plotHeight }, false, &DynamicsBand::threshold, -18.0f, 0.0f },
        { "card, by the plot height", cardTop, { 0.0f, -0.1f * geo.plotHeight }, false, &DynamicsBand::threshold, -18.0f, -12.0f },
        { "ratio, a card width left", ratioZone, { -cardWidth, 0.0f }, false, &DynamicsBand::ratio, 4.0f, 1.0f },
        { "ratio, half a card width right", ratioZone, { 0.5f * cardWidth, 0.0f }, false, &DynamicsBand::ratio, 4.0f, 4.0f * std::sqrt (20.0f) },
        { "ratio, a card width right", ratioZone, { cardWidth, 0.0f }, false, &DynamicsBand::ratio, 4.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        Host host (width, height);
        auto s = multiband();
        s.dynamicsBands[1].*c.field = c.start;
        host.display->setState (s);
        // Shift is held for the move only, not for the press. The committed edit checked below
        // must therefore keep what the move reached.
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier | (c.shift ? juce::ModifierKeys::shiftModifier : 0));
        host.press (c.from);
        orvel::test::sendMouseEvent (host.window, c.from + c.by, held);
        host.release (c.from + c.by);
        ASSERT_EQ (host.edits.size(), 2u) << c.name;
        // The tolerance is 1 percent of the expected value, so the drag past the top, which
        // expects 0 dB, has none and must hit the limit exactly.
        EXPECT_NEAR (host.edits[1].settings.dynamicsBands[1].*c.field, c.expected, std::abs (c.expected) * 0.01f) << c.name;
        EXPECT_EQ (host.edits[1].settings.dynamicsBands[0], s.dynamicsBands[0]) << c.name;
        ASSERT_FALSE (host.selections.empty()) << c.name;
        EXPECT_EQ (host.selections[0], 1) << c.name;
    }
}

TEST (MasteringDynamicsVisualEditing, MovesSendUncommittedEditsThenOneCommit)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    for (const int moves : { 1, 5 })
    {
        Host host (width, height);
        const juce::Point<float> p (geo.left + 100.0f, geo.top + 0.4f * geo.plotHeight);
        host.press (p);
        // Each step lies 3 pixels above the last one, so every move changes the threshold and
        // sends an edit of its own. Five moves and the release make six edits.
        for (int m = 1; m <= moves; ++m)
            host.moveHeld (p - juce::Point<float> (0.0f, 3.0f * (float) m));
        host.release (p);
        ASSERT_EQ (host.edits.size(), (size_t) moves + 1) << moves;
        for (int m = 0; m < moves; ++m)
            EXPECT_FALSE (host.edits[(size_t) m].commit) << moves;
        EXPECT_TRUE (host.edits.back().commit);
    }
}

TEST (MasteringDynamicsVisualEditing, DoubleClickResetsThresholdOrRatio)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const auto card = geo.card (2, 4);
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        float expectedThreshold, expectedRatio;
    };
    // Only the value under the mouse is reset: the threshold to -18 or the ratio to 1.25, while
    // the other keeps its altered value. The last two rows bracket the zone's edge, with 25 pixels
    // above the card's bottom still outside it and 23 inside.
    const Case cases[] = { { "plot", { geo.xOfFrequency (3000.0f), geo.top + 0.7f * geo.plotHeight }, -18.0f, 6.0f },
                           { "card above the ratio zone", { card.getCentreX(), card.getBottom() - 25.0f }, -18.0f, 6.0f },
                           { "ratio zone", { card.getCentreX(), card.getBottom() - 23.0f }, -40.0f, 1.25f } };
    for (const auto& c : cases)
    {
        Host host (width, height);
        auto s = multiband();
        s.dynamicsBands[2].threshold = -40.0f;
        s.dynamicsBands[2].ratio = 6.0f;
        host.display->setState (s);
        host.doubleClick (c.at);
        ASSERT_FALSE (host.edits.empty()) << c.name;
        EXPECT_TRUE (host.edits.back().commit);
        EXPECT_FLOAT_EQ (host.edits.back().settings.dynamicsBands[2].threshold, c.expectedThreshold) << c.name;
        EXPECT_FLOAT_EQ (host.edits.back().settings.dynamicsBands[2].ratio, c.expectedRatio) << c.name;
        EXPECT_EQ (host.display->getFocusedBand(), 2) << c.name;
    }
}

TEST (MasteringDynamicsVisualEditing, WheelNudgesThresholdOrRatio)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const auto card = geo.card (0, 1);
    const juce::Point<float> plot (geo.left + 200.0f, geo.top + 40.0f), ratioZone (card.getCentreX(), card.getBottom() - 8.0f);
    struct Case
    {
        juce::Point<float> at;
        float delta;
        bool shift;
        float threshold, ratio;
    };
    // One wheel unit is worth 10 dB of threshold or 2 of ratio, so 0.25 gives 2.5 dB or 0.5. Shift
    // cuts the threshold step to a tenth, from -18 to -17.75. The huge steps must stop at 0 dB,
    // -60 dB and a ratio of 1.
    const Case cases[] = { { plot, 0.25f, false, -15.5f, 1.25f },       { plot, 0.25f, true, -17.75f, 1.25f },
                           { ratioZone, 0.25f, false, -18.0f, 1.75f },   { plot, 1.0e6f, false, 0.0f, 1.25f },
                           { plot, -1.0e6f, false, -60.0f, 1.25f },      { ratioZone, -1.0e6f, false, -18.0f, 1.0f } };
    for (const auto& c : cases)
    {
        Host host (width, height);
        if (c.shift)
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
        host.wheel (c.at, c.delta);
        juce::ModifierKeys::currentModifiers = {};
        ASSERT_EQ (host.edits.size(), 1u) << c.delta;
        EXPECT_TRUE (host.edits[0].commit);
        EXPECT_NEAR (host.edits[0].settings.glue.threshold, c.threshold, 1.0e-4f) << c.delta << " " << c.shift;
        EXPECT_NEAR (host.edits[0].settings.glue.ratio, c.ratio, 1.0e-4f) << c.delta;
        EXPECT_TRUE (dynamicsFinite (host.edits[0].settings));
    }
}

TEST (MasteringDynamicsVisualEditing, PressOutsideThePlotAndCardsSendsNothing)
{
    Host host (width, height);
    host.display->setState (multiband());
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    // The points lie in the left margin, above the plot, in the 24 pixel gap between plot and
    // cards, and just right of a card. Each gesture starts there, so moving on afterwards must not
    // begin a drag either.
    for (const auto p : { juce::Point<float> (5.0f, 200.0f), juce::Point<float> (300.0f, 10.0f), juce::Point<float> (300.0f, geo.bottom + 10.0f),
                          juce::Point<float> (geo.card (1, 4).getRight() + 1.0f, geo.card (1, 4).getCentreY()) })
    {
        host.press (p);
        host.moveHeld (p + juce::Point<float> (20.0f, -30.0f));
        host.release (p);
        host.wheel (p, 0.5f);
    }
    EXPECT_TRUE (host.edits.empty());
    EXPECT_TRUE (host.selections.empty());
}

TEST (MasteringDynamicsVisualDeletion, DisplayDeletedInsideACallbackIsNeverTouchedAgain)
{
    const auto geo = Geometry::forBounds ({ 0, 0, width, height });
    const juce::Point<float> column (geo.left + 300.0f, geo.top + 0.5f * geo.plotHeight);
    struct Case
    {
        const char* name;
        std::function<bool (size_t, bool, int)> deleteWhen;
        std::function<void (Host&)> gesture;
    };
    // Each condition names the callback in which the display dies: a band of zero or more marks a
    // selection, a negative one an edit. The double-click case also waits until the edit count
    // reaches two, so an earlier commit in the gesture does not end it.
    const Case cases[] = {
        { "drag release", [] (size_t, bool commit, int band) { return commit && band < 0; },
          [&] (Host& h) { h.press (column); h.moveHeld (column + juce::Point<float> (0.0f, -20.0f)); h.release (column); } },
        { "band selection", [] (size_t, bool, int band) { return band >= 0; }, [&] (Host& h) { h.press (column); h.moveHeld (column); h.release (column); } },
        { "double-click", [] (size_t edits, bool commit, int band) { return commit && band < 0 && edits >= 2; },
          [&] (Host& h) { h.doubleClick (column); } },
        { "wheel", [] (size_t, bool commit, int band) { return commit && band < 0; }, [&] (Host& h) { h.wheel (column, 0.25f); } },
    };
    for (const auto& c : cases)
    {
        Host host (width, height);
        host.deleteWhen = c.deleteWhen;
        c.gesture (host);
        // After the deletion the same host still receives a click and a wheel step, which would
        // reach any leftover use of the display.
        EXPECT_TRUE (staysDeletedUnder (host,
                                        [&] (Host& h)
                                        {
                                            h.click (column);
                                            h.wheel (column, 0.25f);
                                        }))
            << c.name;
    }
}

TEST (MasteringDynamicsVisualEditing, TinyComponentAndHugeStepsHandOutFiniteSettings)
{
    // 30 x 40 pixels: a plot one pixel high and a few wide.
    Host host (30, 40);
    // On a plot one pixel high, each pixel of movement is worth the full 60 dB, so far drags ask
    // for enormous changes. The edit count below proves that the gestures did reach the display,
    // as the finiteness loop alone would also pass with no edits.
    dragAndWheelFarPastItsEdges (host, { 14.0f, 29.5f });
    EXPECT_GE (host.edits.size(), 5u);
    for (const auto& e : host.edits)
        EXPECT_TRUE (dynamicsFinite (e.settings));
}

} // namespace
} // namespace orvel::mastering::masteringDynamicsVisualTest
