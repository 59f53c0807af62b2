/*
 * Exercises MasteringEQVisual in two ways: by rendering it into images and checking pixels and
 * text, and by sending mouse gestures through a DisplayHost that records selections and edits.
 * Geometry::forSize supplies the expected positions in both halves, so tests compute where a
 * frequency, gain or handle lies instead of storing pixel coordinates. In the editing tests, held
 * moves give uncommitted edits, while releases, wheel steps and double-clicks give committed ones.
 * The last tests delete the display from inside its own callbacks and feed it non-finite settings.
 */
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringEQVisual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::mastering::masteringEQVisualTest
{
namespace
{
using namespace orvel::mastering::test;
using orvel::test::colourNear;
using orvel::test::drawingBackground;
using orvel::test::imageIsUniform;

using Geometry = MasteringEQVisual::Geometry;
// At 1000 pixels the side panel is present, because it starts at 820. The plot is therefore 1000 -
// 292 = 708 pixels wide in tests that use this size.
constexpr int width = 1000, height = 420;

// Recomputes the colour the display fills itself with. It differs from drawingBackground(), the
// colour an image still has where the display painted nothing, so a test must pick the one that
// matches its question.
juce::Colour backgroundOf (OrvelLookAndFeel& lf)
{
    return lf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.22f);
}

juce::Colour textOf (OrvelLookAndFeel& lf)
{
    return lf.findColour (juce::Label::textColourId);
}

/** Pixels in a rectangle that differ clearly from a colour. */
int countDiffering (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // The area should lie inside the image: JUCE reads pixels beyond the edges as transparent
    // black, not as the background, so they could be counted as marks.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourNear (image.getPixelAt (x, y), colour, 12) ? 0 : 1;
    return n;
}

//==============================================================================
TEST (MasteringEQVisualDrawing, SidePanelAppearsFrom820PixelsWide)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    display.setSelectedBand (3);

    // Margins take 92 pixels without the panel and 292 with it: 819 - 92 = 727, but 820 - 292 =
    // 528. The plot therefore gets narrower at the threshold although the display got wider, and
    // grows pixel for pixel on both sides of it.
    const auto narrow = Geometry::forSize (819, 400);
    EXPECT_FALSE (narrow.sidePanel);
    EXPECT_FLOAT_EQ (narrow.width, 727.0f);
    const auto wide = Geometry::forSize (820, 400);
    EXPECT_TRUE (wide.sidePanel);
    EXPECT_FLOAT_EQ (wide.width, 528.0f);
    EXPECT_FLOAT_EQ (Geometry::forSize (850, 400).width, 558.0f);
    EXPECT_FLOAT_EQ (Geometry::forSize (200, 400).width, 108.0f);
    EXPECT_FLOAT_EQ (Geometry::forSize (900, 400).width, 608.0f);

    // The strip right of the 819 px plot and its handles stays empty; at 820 the panel fills it.
    const juce::Rectangle<int> strip (780, 60, 30, 300);
    const auto at819 = renderDisplay (display, lf, 819, 400);
    EXPECT_EQ (countDiffering (at819, strip, backgroundOf (lf)), 0);
    const auto at820 = renderDisplay (display, lf, 820, 400);
    const juce::Rectangle<int> panel ((int) wide.right + 30, 60, 170, 300);
    // The panel area holds 170 x 300 = 51000 pixels, so more than 200 differing ones show that
    // something is drawn there without fixing its exact look.
    EXPECT_GT (countDiffering (at820, panel, backgroundOf (lf)), 200);
    EXPECT_TRUE (showsText (at820, "DYNAMIC GAIN / INPUT LEVEL", juce::Rectangle<float> (wide.right + 30.0f, 40.0f, 170.0f, 20.0f).toNearestInt(),
                            juce::Justification::centredLeft, 10.0f, textOf (lf).withAlpha (0.65f), backgroundOf (lf)));
}

TEST (MasteringEQVisualDrawing, ZeroPlotWidthOrHeightLeavesTheImageUntouched)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    // A width of 92 leaves a plot 0 pixels wide and 60 would make it negative; heights of 80 and
    // 20 do the same vertically. In these sizes not even the background may be filled, so the
    // whole image keeps its initial colour.
    for (const auto size : { juce::Point<int> (92, 300), juce::Point<int> (60, 300), juce::Point<int> (600, 80), juce::Point<int> (600, 20) })
    {
        const auto image = renderDisplay (display, lf, size.x, size.y);
        EXPECT_TRUE (imageIsUniform (image, drawingBackground())) << size.toString();
    }
    // One pixel more each way is the smallest plot, 93 - 92 = 1 pixel wide, and it must already
    // draw. This pins the limit from the other side.
    EXPECT_FALSE (imageIsUniform (renderDisplay (display, lf, 93, 81), drawingBackground()));
}

TEST (MasteringEQVisualDrawing, FactorySettingsDrawBothSumsOnTheZeroDecibelRow)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    const auto image = renderDisplay (display, lf, width, height);
    const auto geo = Geometry::forSize (width, height);
    const int zeroRow = (int) std::round (geo.yOfDb (0.0));
    const auto background = backgroundOf (lf);
    // The side curve is translucent, so its expected pixel is the 85 percent colour blended over
    // the background, not the raw colour.
    const auto side = background.overlaidWith (juce::Colour (0xFFC7B9FA).withAlpha (0.85f));

    // Columns away from the handles and the grid: every mark in them lies on the 0 dB row.
    for (const double hz : { 160.0, 700.0, 3800.0 })
    {
        const int x = (int) std::round (geo.xOfFrequency (hz));
        int marked = 0, sideColoured = 0;
        // Skips the rows next to the top and bottom edges of the plot, so that marks on its border
        // are not taken for a curve away from 0 dB.
        for (int y = (int) geo.top + 2; y < (int) geo.bottom - 2; ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (colourNear (pixel, background, 30)) // the faint gain grid lines are not marks
                continue;
            ++marked;
            // With factory settings the response is flat, so any mark more than two rows off is an
            // error. The two rows leave room for line thickness, antialiasing and the rounding of
            // zeroRow.
            EXPECT_LE (std::abs (y - zeroRow), 2) << hz << " Hz column marked at row " << y;
            sideColoured += colourNear (pixel, side, 40) ? 1 : 0;
        }
        EXPECT_GE (marked, 2) << hz;
        EXPECT_GE (sideColoured, 1) << hz;
    }
}

TEST (MasteringEQVisualDrawing, HighPassHandleSitsOnTheCentreLineWhateverItsGain)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    auto s = defaultState();
    // A gain of 6 dB is stored on band 0 on purpose: if the handle followed it, it would sit on
    // the +6 dB row. The two pixel checks below look for the band colour on the centre line and
    // for its absence on that row.
    s.eqBands[0].gain = 6.0f;
    s.eqBands[0].enabled = true;
    s.eqBands[0].frequency = 300.0f;
    display.setState (s);
    display.setSelectedBand (0);
    const auto image = renderDisplay (display, lf, width, height);

    const auto geo = Geometry::forSize (width, height);
    // Samples eight pixels to the right of the handle's centre, so the check depends on the handle
    // reaching at least that far.
    const int x = (int) std::round (geo.xOfFrequency (300.0)) + 8;
    const auto colour = MasteringEQVisual::bandColour (0);
    EXPECT_TRUE (colourNear (image.getPixelAt (x, (int) geo.centre), colour, 6));
    EXPECT_FALSE (colourNear (image.getPixelAt (x, (int) std::round (geo.yOfDb (6.0))), colour, 30));
}

TEST (MasteringEQVisualDrawing, TitlesAndTheInfoLineReadTheSettings)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    const auto background = backgroundOf (lf), text = textOf (lf);
    // The right edge is at width - 360 + 314 = width - 46, which mirrors the 46 pixel left margin
    // of the spectrum title. Right-aligned text is compared pixel by pixel, so this rectangle has
    // to match the one the display draws into.
    const juce::Rectangle<int> title (width - 360, 7, 314, 20);

    const auto active = renderDisplay (display, lf, width, height);
    EXPECT_TRUE (showsText (active, "EQ RESPONSE   STEREO / MID / SIDE", title, juce::Justification::centredRight, 11.0f,
                            text.withAlpha (0.6f), background));
    EXPECT_TRUE (showsText (active, "CHAIN SPECTRUM   INPUT / OUTPUT", { 46, 7, 300, 20 }, juce::Justification::centredLeft, 11.0f,
                            text.withAlpha (0.6f), background));

    // Each of the two switches alone must change the title. Every pass starts from a fresh default
    // state, so the global bypass of the first pass does not carry over into the second.
    for (const bool globally : { true, false })
    {
        auto s = defaultState();
        if (globally)
            s.globalBypassed = true;
        else
            s.enabled[0] = false;
        display.setState (s);
        const auto bypassed = renderDisplay (display, lf, width, height);
        EXPECT_TRUE (showsText (bypassed, "EQ BYPASSED - STORED RESPONSE", title, juce::Justification::centredRight, 11.0f,
                                text.withAlpha (0.6f), background))
            << (globally ? "global bypass" : "EQ off");
    }

    // Values are chosen to show the rounding of the info line: Q 0.7071 reads 0.71 and a dynamic
    // gain of -1.04 reads -1.0. Bands count from 0 in the code but from 1 in the text, so index 3
    // reads BAND 4.
    auto s = defaultState();
    s.eqBands[3].q = 0.70710677f;
    s.eqBands[3].gain = -3.3f;
    s.eqBands[3].frequency = 1234.5f;
    display.setState (s);
    display.setSelectedBand (3);
    MeterSnapshot meters;
    meters.eqDynamicGainDb[3] = -1.04f;
    display.setMeters (meters);
    const auto info = renderDisplay (display, lf, width, height);
    // The rows of the info text only: the frequency labels above it end at its top edge.
    EXPECT_TRUE (showsText (info, "BAND 4    1234.5 Hz    -3.3 dB    Q 0.71    DYNAMIC -1.0 dB", { 46, height - 20, width - 92, 16 },
                            juce::Justification::centredLeft, 11.0f, MasteringEQVisual::bandColour (3), background,
                            { 46, height - 17, width - 92, 13 }));
}

TEST (MasteringEQVisualDrawing, TheSpectrumIsDrawnOnTheScaleWrittenAtItsGridLines)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    const juce::Colour spectrumColour (0xFF65D9C6);
    struct Level
    {
        float dbfs;
        int gridDb;
        const char* label;
    };
    // Pairs each spectrum level with the gain grid line it shares. The spectrum runs 2.5 times as
    // coarse as the gain axis, with 0 dBFS at +18 dB: -30 dBFS gives 18 - 30 / 2.5 = 6 dB, and -90
    // gives 18 - 36 = -18 dB.
    const Level levels[] = { { 0.0f, 18, "0 dBFS" }, { -30.0f, 6, "-30" }, { -60.0f, -6, "-60" }, { -90.0f, -18, "-90" } };
    // 1000 pixels draws the side panel and 700 does not, so the labels are checked against the
    // plot's right edge in both layouts.
    for (const int w : { width, 700 })
    {
        SCOPED_TRACE (w);
        const auto geo = Geometry::forSize (w, height);
        const auto image = renderDisplay (display, lf, w, height);
        for (const auto& level : levels)
        {
            SCOPED_TRACE (level.label);
            const float y = std::round (geo.yOfDb (level.gridDb));
            EXPECT_NEAR (geo.yOfSpectrumDb (level.dbfs), geo.yOfDb (level.gridDb), 1.0e-3f) << "the level lies on that grid line";
            // Labels hang one pixel below their line, except the lowest: -90 lies on the bottom
            // edge of the plot, so its 12 pixel label goes above the line, from y - 13 to y - 1.
            const juce::Rectangle<float> area (geo.right - 52.0f, level.dbfs <= -90.0f ? y - 13.0f : y + 1.0f, 48.0f, 12.0f);
            EXPECT_TRUE (showsText (image, level.label, area.toNearestInt(), juce::Justification::centredRight, 10.0f,
                                    spectrumColour.withAlpha (0.6f), backgroundOf (lf)));
        }
    }
}

TEST (MasteringEQVisualDrawing, UnusableInputDrawsFinitelyAndIsRepairedOnTheWayIn)
{
    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto s = defaultState();
    // Every floating-point member of this band is NaN or infinite, while band 2 gets a finite but
    // absurd frequency and a Q of zero. Checking getState() shows the values are repaired when
    // stored, not merely hidden while drawing.
    s.eqBands[1] = { nan, inf, -inf, 2, 0, true, nan, inf, nan, -inf };
    s.eqBands[2].frequency = 1.0e30f;
    s.eqBands[2].q = 0.0f;
    display.setState (s);
    EXPECT_TRUE (allFinite (display.getState()));

    MeterSnapshot meters;
    meters.eqDynamicGainDb.fill (nan);
    display.setMeters (meters);
    MasteringVisualSnapshot visual;
    visual.sampleRate = nan;
    visual.inputSpectrumDb.fill (inf);
    visual.outputSpectrumDb.fill (nan);
    display.setSnapshot (visual);
    // A sample rate that is NaN or zero falls back to 48000, while a usable one such as 96000 is
    // kept.
    EXPECT_DOUBLE_EQ (display.drawingSampleRate(), 48000.0);
    visual.sampleRate = 0.0;
    display.setSnapshot (visual);
    EXPECT_DOUBLE_EQ (display.drawingSampleRate(), 48000.0);
    visual.sampleRate = 96000.0;
    display.setSnapshot (visual);
    EXPECT_DOUBLE_EQ (display.drawingSampleRate(), 96000.0);

    // The last snapshot has a good sample rate but still carries the infinite and NaN spectra, and
    // the NaN meter gains are also still set, so these renders draw with all of them. The sizes
    // include an empty display.
    for (const auto size : { juce::Point<int> (1000, 420), juce::Point<int> (400, 120), juce::Point<int> (0, 0) })
        renderDisplay (display, lf, size.x, size.y); // must neither crash nor trip the sanitizers
    // Nothing in this test has selected a band yet, so 2 is the initial selection. Out-of-range
    // indices are clamped to the first or last band: 99 becomes 7 and -4 becomes 0.
    EXPECT_EQ (display.getSelectedBand(), 2);
    display.setSelectedBand (99);
    EXPECT_EQ (display.getSelectedBand(), 7);
    display.setSelectedBand (-4);
    EXPECT_EQ (display.getSelectedBand(), 0);
}

//==============================================================================
using Host = DisplayHost<MasteringEQVisual>;

// Gives each test a fresh host that shows the default state. A test that changes settings
// afterwards must pass it to setState again, because the display does not see changes to this
// member.
struct MasteringEQVisualEditing : ::testing::Test
{
    MasteringEQVisualEditing() { host.display->setState (settings); }

    // Reads the display's current state and not the settings member, so the point follows whatever
    // was last set or dragged. Take it after setState, or the press may miss.
    juce::Point<float> handle (int band) const { return geo.handleOf (host.display->getState().eqBands[(size_t) band]); }

    MasteringState settings = defaultState();
    Geometry geo = Geometry::forSize (width, height);
    Host host { width, height };
};

TEST_F (MasteringEQVisualEditing, PressSelectsDragEditsAndReleaseCommitsOnce)
{
    host.press (handle (3));
    EXPECT_EQ (host.selections, std::vector<int> { 3 });
    EXPECT_TRUE (host.edits.empty()) << "a press changes nothing";
    EXPECT_EQ (host.display->getSelectedBand(), 3);

    host.moveHeld ({ geo.xOfFrequency (2000.0), geo.yOfDb (6.0) });
    // The two moves go to opposite sides of 0 dB, so the second edit shows that the drag follows
    // the pointer's position, not just the first move.
    host.moveHeld ({ geo.xOfFrequency (5000.0), geo.yOfDb (-9.0) });
    ASSERT_EQ (host.edits.size(), 2u);
    EXPECT_FALSE (host.edits[0].commit);
    EXPECT_NEAR (host.edits[0].settings.eqBands[3].frequency, 2000.0f, 10.0f);
    EXPECT_NEAR (host.edits[0].settings.eqBands[3].gain, 6.0f, 0.1f);
    EXPECT_FALSE (host.edits[1].commit);
    EXPECT_NEAR (host.edits[1].settings.eqBands[3].frequency, 5000.0f, 25.0f);
    EXPECT_NEAR (host.edits[1].settings.eqBands[3].gain, -9.0f, 0.1f);

    host.release ({ geo.xOfFrequency (5000.0), geo.yOfDb (-9.0) });
    ASSERT_EQ (host.edits.size(), 3u);
    EXPECT_TRUE (host.edits[2].commit);
    // The release is at the same point as the last move, so the commit must repeat that band
    // exactly; it ends the gesture and adds no change of its own.
    EXPECT_EQ (host.edits[2].settings.eqBands[3], host.edits[1].settings.eqBands[3]);
    EXPECT_EQ (host.display->getDragBand(), -1);
    // Only the dragged band changed.
    for (int j = 0; j < numEQBands; ++j)
        EXPECT_TRUE (j == 3 || host.edits[2].settings.eqBands[(size_t) j] == settings.eqBands[(size_t) j]) << j;
}

TEST_F (MasteringEQVisualEditing, DraggingPastThePlotEdgesStopsAtTheAxisLimits)
{
    struct Case
    {
        juce::Point<float> to;
        float frequency, gain;
    };
    // Points beyond the corners must give the same result as the corners themselves: 20 Hz to
    // 20000 Hz, and +18 dB at the top to -18 dB at the bottom.
    const Case cases[] = {
        { { geo.left - 80.0f, geo.top - 60.0f }, 20.0f, 18.0f },
        { { geo.right + 60.0f, geo.bottom + 30.0f }, 20000.0f, -18.0f },
        { { geo.left, geo.top }, 20.0f, 18.0f },
        { { geo.right, geo.bottom }, 20000.0f, -18.0f },
    };
    for (const auto& c : cases)
    {
        host.edits.clear();
        // The previous case left band 4 at a corner, so the state is restored before handle (4) is
        // read. Clearing the edits lets the count below mean one move plus one release.
        host.display->setState (settings);
        host.press (handle (4));
        host.moveHeld (c.to);
        host.release (c.to);
        ASSERT_EQ (host.edits.size(), 2u);
        EXPECT_NEAR (host.edits.back().settings.eqBands[4].frequency, c.frequency, c.frequency * 1.0e-3f) << c.to.toString();
        EXPECT_NEAR (host.edits.back().settings.eqBands[4].gain, c.gain, 0.01f) << c.to.toString();
    }
}

TEST_F (MasteringEQVisualEditing, HighPassKeepsItsGainAndADisabledBandTurnsOnWithTheFirstMove)
{
    settings.eqBands[0].gain = 6.0f;
    settings.eqBands[0].frequency = 200.0f;
    ASSERT_FALSE (settings.eqBands[0].enabled);
    host.display->setState (settings);

    host.press (handle (0));
    EXPECT_EQ (host.selections, std::vector<int> { 0 });
    // The pointer goes to -12 dB, yet the gain must stay 6 because a high-pass band takes only the
    // frequency from a drag. The band starts disabled, and both the uncommitted and the committed
    // edit must carry it switched on.
    host.moveHeld ({ geo.xOfFrequency (300.0), geo.yOfDb (-12.0) });
    host.release ({ geo.xOfFrequency (300.0), geo.yOfDb (-12.0) });
    ASSERT_EQ (host.edits.size(), 2u);
    for (const auto& e : host.edits)
    {
        EXPECT_TRUE (e.settings.eqBands[0].enabled);
        EXPECT_FLOAT_EQ (e.settings.eqBands[0].gain, 6.0f);
        EXPECT_NEAR (e.settings.eqBands[0].frequency, 300.0f, 2.0f);
    }
}

TEST_F (MasteringEQVisualEditing, NearestHandleWinsATieKeepsTheLowerIndexAndTwentyFourPixelsIsTooFar)
{
    settings.eqBands[4].frequency = 2500.0f;
    settings.eqBands[5].frequency = 2500.0f; // stacked on band 4
    settings.eqBands[6].frequency = 8000.0f;
    settings.eqBands[6].gain = 12.0f;
    host.display->setState (settings);

    const auto stacked = handle (4);
    const auto lone = handle (6);
    struct Case
    {
        juce::Point<float> at;
        int band;
    };
    // Bands 4 and 5 are at the same distance from any pointer, so the lower index wins. The reach
    // ends between 23 and 24 pixels: 23 to the side still hits band 6, while exactly 24 already
    // gives -1.
    const Case cases[] = {
        { stacked, 4 },
        { stacked + juce::Point<float> (0.0f, 10.0f), 4 },
        { lone + juce::Point<float> (23.0f, 0.0f), 6 },
        { lone + juce::Point<float> (0.0f, -24.0f), -1 },
        { lone + juce::Point<float> (24.0f, 0.0f), -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host.display->bandAt (c.at), c.band) << c.at.toString();

    // Through the mouse: a press away from every handle selects nothing, and its drag and release send nothing.
    host.press (lone + juce::Point<float> (0.0f, -26.0f));
    host.moveHeld (lone + juce::Point<float> (40.0f, -60.0f));
    host.release (lone + juce::Point<float> (40.0f, -60.0f));
    EXPECT_TRUE (host.selections.empty());
    EXPECT_TRUE (host.edits.empty());

    host.click (stacked);
    EXPECT_EQ (host.selections, std::vector<int> { 4 });
}

// Each wheel step multiplies Q by 4 to the power of delta and keeps the result within 0.1 to 18. A
// delta of 0.5 doubles Q, -0.5 halves it and -2 divides it by 16. Every step reports its band and
// sends one committed edit, even if that band was already selected or Q is already at its limit.
TEST_F (MasteringEQVisualEditing, WheelScalesTheQOfTheBandUnderThePointerOrOfTheSelectedBand)
{
    settings.eqBands[5].q = 12.0f;
    host.display->setState (settings);

    struct Case
    {
        juce::Point<float> at;
        float delta;
        int band;
        float q;
    };
    // The order matters, as the display is not reset between cases. The second case halves the Q
    // the first one doubled, back to 0.7071. The third takes 12 to 24, limited to 18, and leaves
    // band 5 selected, which is the band the next two cases act on away from any handle: 18 x 4 is
    // limited to 18 again, then 18 / 16 = 1.125.
    const Case cases[] = {
        { handle (3), 0.5f, 3, 0.70710677f * 2.0f },
        { handle (3), -0.5f, 3, 0.70710677f },
        { handle (5), 0.5f, 5, 18.0f },                     // at most 18
        { { geo.left + 5.0f, geo.bottom - 5.0f }, 1.0f, 5, 18.0f }, // off every handle: the selected band
        { { geo.left + 5.0f, geo.bottom - 5.0f }, -2.0f, 5, 18.0f / 16.0f },
        { handle (2), -10.0f, 2, 0.1f },                    // at least 0.1
    };
    for (const auto& c : cases)
    {
        host.edits.clear();
        host.selections.clear();
        host.wheel (c.at, c.delta);
        EXPECT_EQ (host.selections, std::vector<int> { c.band }) << c.at.toString();
        ASSERT_EQ (host.edits.size(), 1u);
        EXPECT_TRUE (host.edits[0].commit);
        EXPECT_NEAR (host.edits[0].settings.eqBands[(size_t) c.band].q, c.q, 1.0e-4f) << c.at.toString() << " " << c.delta;
        EXPECT_EQ (host.display->getSelectedBand(), c.band);
    }
}

TEST_F (MasteringEQVisualEditing, DoubleClickInvertsTheBandsSwitchAndCommits)
{
    ASSERT_TRUE (settings.eqBands[3].enabled);
    host.doubleClick (handle (3));
    ASSERT_FALSE (host.edits.empty());
    // No held move takes place, so there is no uncommitted edit here. The first click already
    // commits the band as it was, which is why the front edit is still switched on and only the
    // last one is certain to be off.
    for (const auto& e : host.edits)
        EXPECT_TRUE (e.commit);
    EXPECT_FALSE (host.edits.back().settings.eqBands[3].enabled);
    // The edits before the double-click's own carry the band unchanged, the ones from it on switched off.
    int switched = 0;
    for (const auto& e : host.edits)
        switched += e.settings.eqBands[3].enabled ? 0 : 1;
    EXPECT_GE (switched, 1);
    EXPECT_TRUE (host.edits.front().settings.eqBands[3].enabled);
    EXPECT_EQ (host.display->getSelectedBand(), 3);

    // And back on.
    host.edits.clear();
    // Starts from a band that is off, at the same frequency and gain, so its handle has not moved.
    // Ending switched on shows that the double-click inverts the switch and does not simply turn
    // it off.
    auto off = settings;
    off.eqBands[3].enabled = false;
    host.display->setState (off);
    host.doubleClick (handle (3));
    ASSERT_FALSE (host.edits.empty());
    EXPECT_TRUE (host.edits.back().settings.eqBands[3].enabled);
}

//==============================================================================
/** A gesture on a host that deletes the display inside the callback the predicate names. */
struct DeletionCase
{
    const char* name;
    // Asked inside a callback with the number of edits, the commit flag and the band. Edits pass a
    // negative band and selections a valid index, which is how the predicates tell the two
    // callbacks apart.
    std::function<bool (size_t, bool, int)> deleteWhen;
    std::function<void (Host&, juce::Point<float>)> gesture;
};

TEST (MasteringEQVisualDeletion, DisplayDeletedInsideACallbackIsNeverTouchedAgain)
{
    const auto onCommit = [] (size_t, bool commit, int band) { return commit && band < 0; };
    const auto onSelect = [] (size_t, bool, int band) { return band >= 0; };
    // Two edits are required so that the commit from the first click does not trigger the
    // deletion, which then falls later in the double-click.
    const auto afterOneCommit = [] (size_t edits, bool commit, int band) { return commit && band < 0 && edits >= 2; };
    // The gestures do not stop at the deletion: in the press case the display is gone after the
    // first event, and the move and release still follow. The second-press case waits for one
    // edit, because the selection from the first press comes before any edit.
    const DeletionCase cases[] = {
        { "release, inside onEdit", onCommit, [] (Host& h, auto p) { h.press (p); h.moveHeld (p + juce::Point<float> (30.0f, 0.0f)); h.release (p); } },
        { "press, inside onBandSelected", onSelect, [] (Host& h, auto p) { h.press (p); h.moveHeld (p); h.release (p); } },
        { "double-click, inside onEdit", afterOneCommit, [] (Host& h, auto p) { h.doubleClick (p); } },
        { "double-click, inside onBandSelected of its second press",
          [] (size_t edits, bool, int band) { return band >= 0 && edits >= 1; }, [] (Host& h, auto p) { h.doubleClick (p); } },
        { "wheel, inside onBandSelected", onSelect, [] (Host& h, auto p) { h.wheel (p, 0.5f); } },
        { "wheel, inside onEdit", onCommit, [] (Host& h, auto p) { h.wheel (p, 0.5f); } },
    };
    const auto geo = Geometry::forSize (width, height);
    for (const auto& c : cases)
    {
        // A new host is needed for each case, since the gesture destroys its display.
        Host host (width, height);
        host.deleteWhen = c.deleteWhen;
        // Has to be read before the gesture: afterwards there is no display left to ask for its
        // state. The same point serves the click and wheel that are sent after the deletion.
        const auto p = geo.handleOf (host.display->getState().eqBands[3]);
        c.gesture (host, p);
        EXPECT_TRUE (staysDeletedUnder (host,
                                        [p] (Host& h)
                                        {
                                            h.click (p);
                                            h.wheel (p, 0.5f);
                                        }))
            << c.name;
    }
}

TEST (MasteringEQVisualDeletion, EditsNeverCarryNonFiniteValues)
{
    Host host (width, height);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto s = defaultState();
    // All bands are broken alike, so whichever one the pointer reaches started from non-finite
    // values. The handle position is then taken from the repaired state.
    for (auto& b : s.eqBands)
        b = { nan, nan, nan, 2, 0, true, nan, nan, nan, nan };
    host.display->setState (s);
    const auto geo = Geometry::forSize (width, height);
    const auto p = geo.handleOf (host.display->getState().eqBands[2]);
    host.press (p);
    host.moveHeld ({ -1000.0f, 5000.0f });
    host.release ({ -1000.0f, 5000.0f });
    // Wheel deltas this large overflow the Q factor to infinity or shrink it to zero, so the
    // limits on Q must still give a finite value.
    host.wheel (p, 1.0e30f);
    host.wheel (p, -1.0e30f);
    host.doubleClick (p);
    // One edit each from the move, the release and the two wheel steps, plus at least one from the
    // double-click. Without this count the loop below could pass with nothing to check.
    ASSERT_GE (host.edits.size(), 5u);
    for (const auto& e : host.edits)
        EXPECT_TRUE (allFinite (e.settings));
}

} // namespace
} // namespace orvel::mastering::masteringEQVisualTest
