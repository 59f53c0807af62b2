/*
 * Tests the character display from its layout to its editing gestures. One group of tests gives a
 * bare display settings, meters and snapshots through its setters and reads geometry, curves,
 * texts or rendered pixels back; the other places it in a DisplayHost, sends mouse input and looks
 * at the recorded edits. The module picks one of three views: view 0 has handles 1 to 4, view 1
 * (Bass) handles 5 to 8 and view 2 (Color) handles 9 to 11, with 0 standing for no handle.
 * Gestures start from the position the display itself reports for a handle, so module and settings
 * must be set before that position is asked for.
 */
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringCharacterVisual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace orvel::mastering::masteringCharacterVisualTest
{
namespace
{
using namespace orvel::mastering::test;
using Layout = MasteringCharacterVisual::Layout;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int width = 900, height = 380;

// Peak histories and spectrum keep their default values, so a display given this snapshot has a
// valid rate and a silent history.
MasteringVisualSnapshot validSnapshot (double rate)
{
    MasteringVisualSnapshot visual;
    visual.valid = true;
    visual.sampleRate = rate;
    return visual;
}

// Covers the numbers of the three modules this display edits, which allFinite in the support
// header does not look at. The clip switch is a bool and needs no check.
bool characterFinite (const MasteringState& s)
{
    for (const float v : { s.clean.amount, s.clean.maxCut, s.clean.lowHz, s.clean.highHz, s.bass.weight, s.bass.punch, s.bass.sustain,
                           s.bass.harmonics, s.color.drive, s.color.mix, s.color.clipDrive })
        if (! std::isfinite (v))
            return false;
    return true;
}

//==============================================================================
TEST (MasteringCharacterVisualLayout, AreasForSizesAndModes)
{
    // With a margin of 12, 200 x 100 leaves an area of 176 x 76; the plot loses another 44 in
    // width and 62 in height, which gives 132 x 14. In this narrow form the main area keeps the
    // full width and takes 0.56 of the height: 0.56 x 14 = 7.84.
    const auto small = Layout::forSize (200.0f, 100.0f, 0);
    EXPECT_EQ (small.area, juce::Rectangle<float> (12.0f, 12.0f, 176.0f, 76.0f));
    EXPECT_FLOAT_EQ (small.footer.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (small.plot.getWidth(), 132.0f);
    EXPECT_FLOAT_EQ (small.plot.getHeight(), 14.0f);
    EXPECT_FALSE (small.wide);
    EXPECT_FLOAT_EQ (small.main.getWidth(), 132.0f);
    EXPECT_NEAR (small.main.getHeight(), 7.84f, 1.0e-4f);

    // The plot is 44 narrower than the area, which is 24 narrower than the component.
    EXPECT_TRUE (Layout::forSize (380.0f + 68.0f, 300.0f, 0).wide);
    // The side-by-side form begins at a plot width of exactly 380, so a tenth of a pixel less must
    // not have it.
    EXPECT_FALSE (Layout::forSize (379.9f + 68.0f, 300.0f, 0).wide);
    for (const auto& [mode, share] : { std::pair { 0, 0.68f }, { 1, 0.62f }, { 2, 0.54f } })
    {
        // At 900 the plot is 832 wide. View 0 gives 0.68 of it, 565.76, to the main area; after
        // the gap of 42 the side area has the remaining 224.24.
        const auto l = Layout::forSize (900.0f, 380.0f, mode);
        EXPECT_NEAR (l.main.getWidth(), share * l.plot.getWidth(), 1.0e-3f) << mode;
        EXPECT_NEAR (l.side.getX(), l.main.getRight() + 42.0f, 1.0e-3f) << mode;
        EXPECT_NEAR (l.side.getRight(), l.plot.getRight(), 1.0e-3f) << mode;
    }
    // Subtracting the margins from 0 or 1 would give negative sizes, and NaN would pass through
    // the arithmetic. Both must end as an empty main area.
    for (const float size : { 0.0f, 1.0f, nan })
    {
        const auto l = Layout::forSize (size, size, 1);
        EXPECT_FLOAT_EQ (l.main.getWidth(), 0.0f);
        EXPECT_FLOAT_EQ (l.main.getHeight(), 0.0f);
    }
}

TEST (MasteringCharacterVisualLayout, TooSmallAMainAreaDrawsOnlyTheBackground)
{
    OrvelLookAndFeel lf;
    MasteringCharacterVisual display;
    // The expected colour is derived from the look-and-feel as the display derives it, so a
    // changed theme colour does not break the test.
    const auto background = lf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.22f);
    // At 200 x 88 the main area is 1.12 high, at 200 x 100 it is 7.84.
    for (const auto& [w, h] : { std::pair { 200, 88 }, { 1, 1 }, { 67, 300 } })
        EXPECT_TRUE (orvel::test::imageIsUniform (renderDisplay (display, lf, w, h), background)) << w << "x" << h;
    // The counterpart at a usable size shows that the uniform pictures above come from the size
    // limit and not from a display that draws nothing at all.
    EXPECT_FALSE (orvel::test::imageIsUniform (renderDisplay (display, lf, 200, 100), background));
}

//==============================================================================
TEST (MasteringCharacterVisualHandles, HitTestPrefersTheLowerHandleAndEndsAt18Pixels)
{
    MasteringCharacterVisual display;
    display.setSize (width, height);
    auto s = defaultState();
    // The two frequencies stand at a ratio of 1.25, the closest that dragging allows, which brings
    // the two handles near enough for their hit areas to overlap.
    s.clean.lowHz = 1000.0f;
    s.clean.highHz = 1250.0f;
    display.setState (s);
    const auto l = display.handlePosition (1), h = display.handlePosition (2);
    ASSERT_EQ (l.y, h.y);
    // With less than 30 pixels between the handles, half the gap is under 15. The test point, 5
    // pixels lower, is then at most sqrt(225 + 25), about 15.8, from both, inside the 18 pixel
    // reach. The tie goes to the lower number.
    ASSERT_LT (h.x - l.x, 30.0f);
    const float half = (h.x - l.x) / 2.0f;
    const juce::Point<float> between (l.x + half, l.y + 5.0f);
    ASSERT_EQ (between.getDistanceFrom (l), between.getDistanceFrom (h));
    EXPECT_EQ (display.handleAt (between), 1);
    EXPECT_EQ (display.handleAt (h + juce::Point<float> (1.0f, 0.0f)), 2);

    s = defaultState();
    display.setState (s);
    const auto low = display.handlePosition (1);
    EXPECT_EQ (display.handleAt (low + juce::Point<float> (0.0f, 17.9f)), 1);
    // The reach is exclusive: a distance of exactly 18 no longer hits.
    EXPECT_EQ (display.handleAt (low + juce::Point<float> (0.0f, 18.0f)), 0);
    // Numbers outside 1 to 11 name no handle and yield the origin.
    EXPECT_EQ (display.handlePosition (0), juce::Point<float>());
    EXPECT_EQ (display.handlePosition (12), juce::Point<float>());

    display.setModule (moduleColor);
    s.color.clip = false;
    display.setState (s);
    EXPECT_EQ (display.handleAt (display.handlePosition (11)), 0) << "the ceiling handle exists only with the clipper";
    s.color.clip = true;
    s.color.clipDrive = 6.0f;
    display.setState (s);
    EXPECT_EQ (display.handleAt (display.handlePosition (11)), 11);
}

TEST (MasteringCharacterVisualHandles, ModulePicksTheViewAndClearsTheHandles)
{
    DisplayHost<MasteringCharacterVisual> host (width, height);
    auto& d = *host.display;
    d.setModule (moduleBass);
    EXPECT_EQ (d.getViewMode(), 1);
    EXPECT_EQ (d.getTooltip(), "Drag Weight, Punch, Sustain, and Harmonics in the graph. Double-click a handle to reset it.");
    // A release with no button held arrives as a plain move. The pointer goes to the corner first,
    // so that reaching the handle is a movement and sets the hover.
    host.release ({ 2.0f, 2.0f });
    host.release (d.handlePosition (5)); // a move without buttons
    ASSERT_EQ (d.getHoverHandle(), 5);
    host.press (d.handlePosition (5));
    ASSERT_EQ (d.getDragHandle(), 5);
    // The button is still down here. Changing the view must drop both the grabbed and the hovered
    // handle, because their numbers belong to the view that is gone.
    d.setModule (moduleEQ);
    EXPECT_EQ (d.getViewMode(), 0);
    EXPECT_EQ (d.getDragHandle(), 0);
    EXPECT_EQ (d.getHoverHandle(), 0);
    // Lets go of the button from the press above, so the hover checks that follow start without a
    // held button.
    host.release (d.handlePosition (5));

    d.setModule (moduleClean);
    host.release (d.handlePosition (1));
    ASSERT_EQ (d.getHoverHandle(), 1);
    // Clean and EQ share view 0. Handles are cleared when the view changes, not whenever the
    // module does.
    d.setModule (moduleEQ);
    EXPECT_EQ (d.getHoverHandle(), 1) << "Clean to EQ keeps the view";
    d.setModule (moduleColor);
    EXPECT_EQ (d.getViewMode(), 2);
    EXPECT_EQ (d.getTooltip(), "Drag Drive, Mix, or the clip ceiling. Scroll over the transfer curve to adjust drive. Double-click to reset.");
}

//==============================================================================
TEST (MasteringCharacterVisualInputs, MetersAndSnapshotsAreStoredSafely)
{
    MasteringCharacterVisual display;
    MeterSnapshot meters;
    // Cuts are held to -12 to 0 dB and non-finite ones become 0: -20 is stored as -12, and 2, NaN
    // and minus infinity as 0.
    meters.cleanCutDb = { -20.0f, nan, -4.0f, 2.0f, -inf, 0.0f, -0.5f, -12.0f };
    meters.bassLevels = { -0.5f, inf };
    display.setMeters (meters);
    const float expected[] = { -12.0f, 0.0f, -4.0f, 0.0f, 0.0f, 0.0f, -0.5f, -12.0f };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (display.getCleanCut (k), expected[k]) << k;
    EXPECT_EQ (display.getNewestBassLevels(), juce::Point<float> (0.0f, 0.0f));
    meters.bassLevels = { 0.5f, 0.25f };
    // With the earlier call this makes 201 pairs of levels for a history that holds 160, so the
    // oldest must go while the newest stays readable.
    for (int i = 0; i < 200; ++i)
        display.setMeters (meters);
    EXPECT_EQ (display.getBassLevelCount(), 160);
    EXPECT_EQ (display.getNewestBassLevels(), juce::Point<float> (0.5f, 0.25f));

    // A rate of 1000 is raised to the lower limit of 8000. Spectrum values are stored as fractions
    // of the full height: -45 dB as 0.5, +30 dB held at 1 and NaN as 0.
    auto visual = validSnapshot (1000.0);
    visual.inputSpectrumDb[0] = nan;
    visual.inputSpectrumDb[1] = -45.0f;
    visual.inputSpectrumDb[2] = 30.0f;
    display.setSnapshot (visual);
    EXPECT_EQ (display.getSampleRate(), 8000.0);
    EXPECT_EQ (display.getSpectrumValue (0), 0.0f);
    EXPECT_FLOAT_EQ (display.getSpectrumValue (1), 0.5f);
    EXPECT_EQ (display.getSpectrumValue (2), 1.0f);
    visual.sampleRate = std::numeric_limits<double>::quiet_NaN();
    display.setSnapshot (visual);
    EXPECT_EQ (display.getSampleRate(), 8000.0) << "a non-finite rate keeps the previous one";
}

//==============================================================================
TEST (MasteringCharacterVisualResonance, AxisHandlesAndReadout)
{
    MasteringCharacterVisual display;
    display.setSize (width, height);
    display.setSnapshot (validSnapshot (32000.0));
    // The axis ends at 0.49 of the rate, 0.49 x 32000 = 15680, but no higher than 20000. At 96 kHz
    // the product is 47040, so the cap applies.
    EXPECT_FLOAT_EQ (display.resonanceTopHz(), 15680.0f);
    auto high = defaultState();
    high.clean.highHz = 18000.0f;
    display.setState (high);
    EXPECT_NEAR (display.handlePosition (2).x, display.layout().main.getRight(), 1.0e-3f) << "above the axis end: at the right edge";
    display.setState (defaultState());
    display.setSnapshot (validSnapshot (96000.0));
    EXPECT_FLOAT_EQ (display.resonanceTopHz(), 20000.0f);

    const auto l = display.layout();
    const auto a = display.handlePosition (4); // factory: amount 0.35, limit 3 dB
    // The handle's place is turned back into axis units, with the side area spanning 30 across and
    // 12 downwards from its top edge.
    EXPECT_NEAR ((a.x - l.side.getX()) / l.side.getWidth() * 30.0f, 9.2f, 1.0e-4f);
    EXPECT_NEAR ((a.y - l.side.getY()) / l.side.getHeight() * 12.0f, 1.47f, 1.0e-4f);
    EXPECT_EQ (display.handlePosition (1).y, display.handlePosition (2).y);
    EXPECT_NEAR (display.handlePosition (1).y, l.main.getBottom() - 0.8f * l.main.getHeight(), 1.0e-3f) << "0 dB at 12/15";

    EXPECT_FALSE (display.isCleanLive()) << "no meters yet";
    EXPECT_EQ (display.readout(), "Sensitivity 35%   |   Limit 3.0 dB   |   Range preview   |   Reduction 0.0 dB");
    auto s = defaultState();
    // The view turns live only with the module enabled, meters received and the global bypass off.
    // The checks around this line take those conditions in turn.
    s.enabled[moduleClean] = true;
    display.setState (s);
    MeterSnapshot meters;
    // The readout shows the reduction without its sign and to one decimal, so -1.26 reads as 1.3
    // dB.
    meters.moduleGainReductionDb[moduleClean] = -1.26f;
    display.setMeters (meters);
    EXPECT_TRUE (display.isCleanLive());
    EXPECT_EQ (display.readout(), "Sensitivity 35%   |   Limit 3.0 dB   |   Measured bands   |   Reduction 1.3 dB");
    s.globalBypassed = true;
    display.setState (s);
    EXPECT_FALSE (display.isCleanLive());
}

TEST (MasteringCharacterVisualResonance, ResponseReachesTheCutAtTheBandCentre)
{
    MasteringCharacterVisual display;
    display.setSnapshot (validSnapshot (48000.0));
    // The cuts are passed in directly, so the response is tested apart from the stored meters.
    // With all eight at 0 the curve must be flat.
    std::array<float, 8> cuts {};
    EXPECT_NEAR (display.resonanceResponseDb (1000.0, cuts), 0.0, 1.0e-9);
    cuts[3] = -12.0f;
    // Band 3 lies three sevenths of the way from 200 to 12000 Hz on a logarithmic scale: 60^(3/7)
    // is about 5.78, times 200 gives 1156 Hz.
    const double centre = 200.0 * std::pow (60.0, 3.0 / 7.0); // about 1156 Hz
    EXPECT_NEAR (display.resonanceResponseDb (centre, cuts), -12.0, 1.0e-6);
    // An octave below and two octaves above the centre, less than 3 of the 12 dB may be left,
    // which keeps a cut local to its band.
    EXPECT_GT (display.resonanceResponseDb (centre / 2.0, cuts), -3.0);
    EXPECT_GT (display.resonanceResponseDb (centre * 4.0, cuts), -3.0);
}

//==============================================================================
TEST (MasteringCharacterVisualLowEnd, HandlesBubblesDotAndReadout)
{
    MasteringCharacterVisual display (1);
    display.setSize (width, height);
    auto s = defaultState();
    s.enabled[moduleBass] = true;
    s.bass = { 6.0f, 1.0f, -1.0f, 0.25f };
    display.setState (s);
    const auto l = display.layout();
    // A weight of 6 dB sits at 15/18 of the height, as on an axis that runs from -9 to +9 dB: (6 +
    // 9) / 18.
    EXPECT_NEAR ((l.main.getBottom() - display.handlePosition (5).y) / l.main.getHeight(), 15.0f / 18.0f, 1.0e-5f);
    EXPECT_NEAR (display.handlePosition (5).x, l.main.getX() + 0.2197f * l.main.getWidth(), 0.05f);
    // Punch and sustain are stored from -1 to 1, and the bubble shows a full step as 3 dB.
    // Harmonics are shown as a percentage.
    EXPECT_EQ (display.bubbleText (6), "Punch +3.0 dB");
    EXPECT_EQ (display.bubbleText (7), "Sustain -3.0 dB");
    EXPECT_EQ (display.bubbleText (8), "Harmonics 25%");
    EXPECT_LT (display.handlePosition (6).y, display.handlePosition (7).y) << "attack above sustain";

    // Here -1 means no dot. It takes both levels and a valid snapshot to get one, whichever comes
    // first.
    EXPECT_EQ (display.liveDotFraction(), -1.0f) << "no levels yet";
    MeterSnapshot meters;
    meters.bassLevels = { 0.5f, 0.25f };
    display.setMeters (meters);
    EXPECT_EQ (display.liveDotFraction(), -1.0f) << "no valid snapshot yet";
    display.setSnapshot (validSnapshot (48000.0));
    // The first level is twice the second, which puts the dot at the full fraction of 1; the equal
    // levels below bring it to 0.
    EXPECT_EQ (display.liveDotFraction(), 1.0f);
    meters.bassLevels = { 0.3f, 0.3f };
    display.setMeters (meters);
    EXPECT_EQ (display.liveDotFraction(), 0.0f);

    s.bass = { 1.5f, 0.0f, 0.0f, 0.25f };
    display.setState (s);
    EXPECT_EQ (display.readout(), "Weight +1.5 dB   |   Harmonics 25%");
}

TEST (MasteringCharacterVisualLowEnd, ShelfFrequencyHoldsAtEveryRate)
{
    MasteringCharacterVisual display (1);
    auto s = defaultState();
    s.bass.weight = 6.0f;
    display.setState (s);
    for (const double rate : { 8000.0, 48000.0, 192000.0 })
    {
        display.setSnapshot (validSnapshot (rate));
        // Well below the shelf the curve reaches the full 6 dB, at 110 Hz half of it, and far
        // above it nearly nothing. Holding this at 8 kHz as well as 192 kHz shows that the shelf
        // does not move with the rate.
        EXPECT_NEAR (display.weightCurveDb (20.0), 6.0, 0.15) << rate;
        EXPECT_NEAR (display.weightCurveDb (110.0), 3.0, 0.05) << rate;
        EXPECT_LT (display.weightCurveDb (std::min (2000.0, 0.45 * rate)), 0.3) << rate;
    }
}

//==============================================================================
TEST (MasteringCharacterVisualColor, CurveHandlesAndCeiling)
{
    MasteringCharacterVisual display (2);
    display.setSize (width, height);
    const auto l = display.layout();
    const float cx = l.main.getCentreX(), cy = l.main.getCentreY();
    EXPECT_NEAR (display.colorTransfer (0.8f), 0.755f, 0.001f);
    const auto d = display.handlePosition (9);
    // The plot spans 2.5 units each way around its centre, so from -1.25 to 1.25. The drive handle
    // rides on the curve at an input of 0.8, that is 0.32 of the main width right of the centre.
    EXPECT_NEAR ((d.x - cx) * 2.5f / l.main.getWidth(), 0.8f, 1.0e-5f);
    EXPECT_NEAR ((cy - d.y) * 2.5f / l.main.getHeight(), display.colorTransfer (0.8f), 1.0e-5f);

    auto s = defaultState();
    s.color = { 24.0f, 1.0f, 0.0f, false };
    display.setState (s);
    // At full drive and full mix the top of the curve is about 10^(-24/20) = 0.063, the inverse of
    // the drive's gain. The negative input checks that the curve is odd.
    EXPECT_NEAR (display.colorTransfer (1.25f), 0.063f, 0.001f);
    EXPECT_NEAR (display.colorTransfer (-1.25f), -0.063f, 0.001f);
    s.color = { 3.0f, 0.0f, 0.0f, false };
    display.setState (s);
    // A mix of 0 must return the input unchanged, whatever the drive.
    EXPECT_FLOAT_EQ (display.colorTransfer (0.9f), 0.9f);

    s.color = { 3.0f, 0.2f, 6.0f, true };
    display.setState (s);
    // With the clipper on, the ceiling is 10^(-6/20), about 0.501. Its handle sits at that output
    // level, 15% in from the left edge.
    EXPECT_NEAR (display.colorTransfer (1.25f), 0.501f, 0.001f);
    EXPECT_NEAR (display.colorTransfer (-1.25f), -0.501f, 0.001f);
    const auto c = display.handlePosition (11);
    EXPECT_NEAR ((c.x - l.main.getX()) / l.main.getWidth(), 0.15f, 1.0e-5f);
    EXPECT_NEAR ((cy - c.y) * 2.5f / l.main.getHeight(), 0.501f, 0.001f);
    EXPECT_EQ (display.readout(), "Drive 3.0 dB   |   Mix 20%   |   Clip 6.0 dB");
}

TEST (MasteringCharacterVisualColor, WithoutASnapshotTheSideAreaAsksForAudio)
{
    OrvelLookAndFeel lf;
    MasteringCharacterVisual display (2);
    auto image = renderDisplay (display, lf, width, height);
    // The layout follows the display's size, so it must be the size of the rendered picture for
    // the pixel area to match.
    display.setSize (width, height);
    const auto side = display.layout().side;
    const auto background = lf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.22f);
    const auto area = side.toNearestInt();
    // The text's upper half, above the centre line drawn through the side area.
    const juce::Rectangle<int> upper (area.getCentreX() - 90, area.getCentreY() - 7, 180, 6);
    const auto inked = [&] (const juce::Image& picture)
    {
        int n = 0;
        for (int y = upper.getY(); y < upper.getBottom(); ++y)
            for (int x = upper.getX(); x < upper.getRight(); ++x)
                n += orvel::test::colourNear (picture.getPixelAt (x, y), background, 2) ? 0 : 1;
        return n;
    };
    EXPECT_GT (inked (image), 40) << "the request for audio";
    display.setSnapshot (validSnapshot (48000.0)); // silent history: both envelopes on the bottom edge
    image = renderDisplay (display, lf, width, height);
    EXPECT_EQ (inked (image), 0);
}

//==============================================================================
struct HandleCase
{
    // The move is the pixel offset of the drag from the handle, field picks the one setting that
    // the handle edits, and reset is the value that a double-click must restore.
    int mode, handle;
    juce::Point<float> move;
    std::function<float (const MasteringState&)> field;
    float reset;
};

TEST (MasteringCharacterVisualEditing, EveryHandleHoversDragsOnceAndResets)
{
    const std::vector<HandleCase> cases {
        { 0, 1, { 60.0f, 0.0f }, [] (const MasteringState& s) { return s.clean.lowHz; }, 200.0f },
        { 0, 2, { -60.0f, 0.0f }, [] (const MasteringState& s) { return s.clean.highHz; }, 12000.0f },
        { 0, 3, { 0.0f, 30.0f }, [] (const MasteringState& s) { return s.clean.maxCut; }, 3.0f },
        { 0, 4, { 25.0f, 0.0f }, [] (const MasteringState& s) { return s.clean.amount; }, 0.35f },
        { 1, 5, { 0.0f, -40.0f }, [] (const MasteringState& s) { return s.bass.weight; }, 0.0f },
        { 1, 6, { 0.0f, -30.0f }, [] (const MasteringState& s) { return s.bass.punch; }, 0.0f },
        { 1, 7, { 0.0f, 30.0f }, [] (const MasteringState& s) { return s.bass.sustain; }, 0.0f },
        { 1, 8, { 40.0f, 0.0f }, [] (const MasteringState& s) { return s.bass.harmonics; }, 0.0f },
        { 2, 9, { 0.0f, 25.0f }, [] (const MasteringState& s) { return s.color.drive; }, 3.0f },
        { 2, 10, { 50.0f, 0.0f }, [] (const MasteringState& s) { return s.color.mix; }, 0.2f },
        { 2, 11, { 0.0f, 20.0f }, [] (const MasteringState& s) { return s.color.clipDrive; }, 0.0f },
    };
    // Indexed by the view number of a case, so the order must stay that of views 0, 1 and 2.
    const int modules[] = { moduleClean, moduleBass, moduleColor };
    for (const auto& c : cases)
    {
        DisplayHost<MasteringCharacterVisual> host (width, height);
        auto& d = *host.display;
        d.setModule (modules[c.mode]);
        auto s = defaultState();
        // The clipper is on for all cases because handle 11 can be grabbed only then.
        s.color.clip = true;
        d.setState (s);
        const auto from = d.handlePosition (c.handle);
        host.release ({ 2.0f, 2.0f });
        host.release (from); // hover
        EXPECT_EQ (d.getHoverHandle(), c.handle);
        EXPECT_TRUE (d.bubbleText (c.handle).isNotEmpty());

        host.press (from);
        ASSERT_EQ (d.getDragHandle(), c.handle);
        host.moveHeld (from + c.move);
        // These settings differ from the dragged ones in all three views. If the display took them
        // in mid-drag, the comparison of its state with the last edit would fail or the drag would
        // jump.
        auto ignored = s;
        ignored.clean.amount = ignored.bass.harmonics = ignored.color.mix = 0.9f;
        d.setState (ignored); // a refresh during the drag changes nothing
        host.moveHeld (from + c.move);
        host.release (from + c.move);
        ASSERT_GE (host.edits.size(), 2u) << c.handle;
        // The moves report edits without commit and the release adds the single committing one, so
        // there are at least two edits but exactly one commit.
        EXPECT_EQ (host.commits(), 1) << c.handle;
        EXPECT_TRUE (host.edits.back().commit);
        EXPECT_NE (c.field (host.edits.back().settings), c.field (s)) << c.handle;
        EXPECT_EQ (c.field (d.getState()), c.field (host.edits.back().settings)) << c.handle;
        EXPECT_EQ (d.getDragHandle(), 0);

        host.edits.clear();
        // The drag has moved the handle, so its position is asked for again. The first click of
        // the pair makes no edit, which leaves the reset as the only one.
        host.doubleClick (d.handlePosition (c.handle));
        ASSERT_EQ (host.edits.size(), 1u) << c.handle;
        EXPECT_TRUE (host.edits[0].commit);
        EXPECT_FLOAT_EQ (c.field (host.edits[0].settings), c.reset) << c.handle;
    }
}

TEST (MasteringCharacterVisualEditing, PressesWithoutAStepAndMissesCallNothing)
{
    DisplayHost<MasteringCharacterVisual> host (width, height);
    auto& d = *host.display;
    const auto l = d.handlePosition (1);
    orvel::test::startNewClickSequence();
    orvel::test::sendMouseEvent (host.window, l, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (d.getDragHandle(), 0) << "the right button does not grab";
    orvel::test::sendMouseEvent (host.window, l, {});
    // Grabbing and letting go without a movement must not count as an edit, nor must a
    // double-click on a spot without a handle.
    host.click (l);
    host.doubleClick ({ 450.0f, 40.0f });
    EXPECT_TRUE (host.edits.empty());
    EXPECT_EQ (d.getState(), defaultState());
    auto s = defaultState();
    s.clean.maxCut = 5.0f;
    // A display that still believed itself in a drag would ignore these settings, as it does
    // during one, so this also shows that the gestures above ended cleanly.
    d.setState (s);
    EXPECT_EQ (d.getState().clean.maxCut, 5.0f) << "applied once the gesture is over";
}

TEST (MasteringCharacterVisualEditing, DragRulesAndTheirLimits)
{
    struct Case
    {
        int module, handle;
        std::function<juce::Point<float> (const MasteringCharacterVisual&)> to;
        std::function<float (const MasteringState&)> field;
        float expected;
    };
    // Wraps a function of the layout into one of the display, so that each target is computed from
    // the live display once its module has been set.
    const auto byLayout = [] (auto f) { return [f] (const MasteringCharacterVisual& d) { return f (d.layout()); }; };
    // Targets lie at or past the ends of the ranges, and the expected values are the limits. The
    // clean frequencies keep a ratio of at least 1.25: lowHz stops at 12000 / 1.25 = 9600 and
    // highHz at 200 x 1.25 = 250. Pulling the clip ceiling below the centre line, where the output
    // would be negative, gives the largest clip drive, 18 dB.
    const std::vector<Case> cases {
        { moduleClean, 1, byLayout ([] (const Layout& l) { return juce::Point<float> (l.main.getRight() - 2.0f, l.main.getCentreY()); }),
          [] (const MasteringState& s) { return s.clean.lowHz; }, 12000.0f / 1.25f },
        { moduleClean, 2, byLayout ([] (const Layout& l) { return juce::Point<float> (l.main.getX() + 2.0f, l.main.getCentreY()); }),
          [] (const MasteringState& s) { return s.clean.highHz; }, 200.0f * 1.25f },
        { moduleClean, 3, byLayout ([] (const Layout& l) { return juce::Point<float> (l.main.getCentreX(), l.main.getY() + 5.0f); }),
          [] (const MasteringState& s) { return s.clean.maxCut; }, 0.0f },
        { moduleClean, 3, byLayout ([] (const Layout& l) { return juce::Point<float> (l.main.getCentreX(), l.main.getBottom() + 10.0f); }),
          [] (const MasteringState& s) { return s.clean.maxCut; }, 12.0f },
        { moduleBass, 6, byLayout ([] (const Layout& l) { return juce::Point<float> (l.side.getRight(), l.side.getY() - 10.0f); }),
          [] (const MasteringState& s) { return s.bass.punch; }, 1.0f },
        { moduleBass, 6, byLayout ([] (const Layout& l) { return juce::Point<float> (l.side.getRight(), l.side.getBottom()); }),
          [] (const MasteringState& s) { return s.bass.punch; }, -1.0f },
        { moduleColor, 11, byLayout ([] (const Layout& l) { return juce::Point<float> (l.main.getX() + 60.0f, l.main.getY() + 2.0f); }),
          [] (const MasteringState& s) { return s.color.clipDrive; }, 0.0f },
        { moduleColor, 11, byLayout ([] (const Layout& l) { return juce::Point<float> (l.main.getX() + 60.0f, l.main.getCentreY() + 30.0f); }),
          [] (const MasteringState& s) { return s.color.clipDrive; }, 18.0f },
    };
    for (const auto& c : cases)
    {
        DisplayHost<MasteringCharacterVisual> host (width, height);
        auto& d = *host.display;
        d.setModule (c.module);
        auto s = defaultState();
        s.color = { 3.0f, 0.2f, 6.0f, true };
        d.setState (s);
        const auto from = d.handlePosition (c.handle);
        host.press (from);
        ASSERT_EQ (d.getDragHandle(), c.handle);
        host.moveHeld (c.to (d));
        host.release (c.to (d));
        // One move and one release give exactly two edits, and the second holds the committed
        // value.
        ASSERT_EQ (host.edits.size(), 2u) << c.handle;
        // The tolerance has a relative part for the frequencies, about 0.1 Hz at 9600, and a fixed
        // part so that an expected 0 still has some leeway.
        EXPECT_NEAR (c.field (host.edits[1].settings), c.expected, c.expected * 1.0e-5f + 1.0e-5f) << c.handle;
    }

    // The drive follows the vertical travel from the press: 0.12 dB per pixel downwards.
    DisplayHost<MasteringCharacterVisual> host (width, height);
    host.display->setModule (moduleColor);
    const auto d = host.display->handlePosition (9);
    host.press (d);
    host.moveHeld (d + juce::Point<float> (0.0f, 50.0f));
    host.release (d + juce::Point<float> (0.0f, 50.0f));
    ASSERT_EQ (host.edits.size(), 2u);
    // The factory drive of 3 dB plus 50 pixels x 0.12 dB gives 9 dB. The handle's own place on the
    // curve plays no part in it.
    EXPECT_NEAR (host.edits[1].settings.color.drive, 9.0f, 1.0e-4f);
}

TEST (MasteringCharacterVisualEditing, WheelNudgesTheViewsMainSetting)
{
    struct Case
    {
        int module;
        float delta;
        std::function<float (const MasteringState&)> field;
        float expected;
    };
    // The steps follow from the factory values: the amount rises by 0.2 per unit of wheel travel
    // (0.35 + 0.05), the weight by 3 dB and the drive by 6 dB (3 + 0.5 x 6). The huge deltas must
    // stop at the ends, 24 dB and -6 dB.
    const std::vector<Case> cases {
        { moduleClean, 0.25f, [] (const MasteringState& s) { return s.clean.amount; }, 0.4f },
        { moduleBass, -0.5f, [] (const MasteringState& s) { return s.bass.weight; }, -1.5f },
        { moduleColor, 0.5f, [] (const MasteringState& s) { return s.color.drive; }, 6.0f },
        { moduleColor, 1.0e6f, [] (const MasteringState& s) { return s.color.drive; }, 24.0f },
        { moduleBass, -1.0e6f, [] (const MasteringState& s) { return s.bass.weight; }, -6.0f },
    };
    for (const auto& c : cases)
    {
        DisplayHost<MasteringCharacterVisual> host (width, height);
        host.display->setModule (c.module);
        host.wheel ({ 300.0f, 150.0f }, c.delta);
        ASSERT_EQ (host.edits.size(), 1u);
        // A wheel step has no release to end it, so its one edit must carry the commit itself.
        EXPECT_TRUE (host.edits[0].commit);
        EXPECT_NEAR (c.field (host.edits[0].settings), c.expected, 1.0e-5f) << c.delta;
    }
}

//==============================================================================
TEST (MasteringCharacterVisualDeletion, DisplayDeletedInsideOnEditIsNeverTouchedAgain)
{
    struct Case
    {
        const char* name;
        std::function<void (DisplayHost<MasteringCharacterVisual>&, juce::Point<float>)> gesture;
    };
    // Three ways to reach a committing edit. The drag in the first goes 20 pixels down, so the
    // handle chosen below must be one that reacts to vertical movement.
    const std::vector<Case> cases {
        { "release", [] (auto& host, juce::Point<float> p) { host.press (p); host.moveHeld (p + juce::Point<float> (0.0f, 20.0f)); host.release (p + juce::Point<float> (0.0f, 20.0f)); } },
        { "double-click", [] (auto& host, juce::Point<float> p) { host.doubleClick (p); } },
        { "wheel", [] (auto& host, juce::Point<float> p) { host.wheel (p, 0.25f); } },
    };
    for (const int module : { moduleClean, moduleBass, moduleColor })
        for (const auto& c : cases)
        {
            DisplayHost<MasteringCharacterVisual> host (width, height);
            host.display->setModule (module);
            // The position is taken before the gesture, since the display no longer exists when
            // more input is sent to the same point.
            const auto p = host.display->handlePosition (module == moduleBass ? 5 : module == moduleColor ? 9 : 3);
            // Edits without commit pass, so in the drag the display outlives the move and is
            // deleted inside the callback made by the release.
            host.deleteWhen = [] (size_t, bool commit, int) { return commit; };
            c.gesture (host, p);
            EXPECT_TRUE (staysDeletedUnder (host,
                                            [p] (DisplayHost<MasteringCharacterVisual>& h)
                                            {
                                                h.click (p);
                                                h.wheel (p, 0.25f);
                                            }))
                << c.name;
        }
}

TEST (MasteringCharacterVisualEditing, UnusableSizesSettingsAndMetersStayFinite)
{
    OrvelLookAndFeel lf;
    for (const int mode : { 0, 1, 2 })
    {
        MasteringCharacterVisual display (mode);
        auto s = defaultState();
        // Settings, meters and snapshot are spoiled in every view, not just in the fields that the
        // view shows.
        s.clean = { nan, nan, nan, nan };
        s.bass = { nan, inf, -inf, nan };
        s.color = { nan, nan, nan, true };
        display.setState (s);
        EXPECT_TRUE (characterFinite (display.getState()));
        MeterSnapshot meters;
        meters.cleanCutDb.fill (nan);
        meters.bassLevels = { nan, -inf };
        meters.moduleGainReductionDb.fill (nan);
        display.setMeters (meters);
        auto visual = validSnapshot (std::numeric_limits<double>::infinity());
        visual.inputSpectrumDb.fill (nan);
        visual.inputPeakHistory.fill (nan);
        visual.outputPeakHistory.fill (inf);
        display.setSnapshot (visual);
        // At 1 x 1 and at 60 wide the margins take more than the whole width, so drawing must cope
        // with an empty plot as well as with a normal one.
        for (const auto& [w, h] : { std::pair { 1, 1 }, { 60, 300 }, { width, height } })
            EXPECT_TRUE (renderDisplay (display, lf, w, h).isValid());
        EXPECT_FALSE (display.readout().containsIgnoreCase ("nan"));
        // All eleven handles are asked for, including those of other views, and must still give
        // finite points.
        for (int handle = 1; handle <= 11; ++handle)
        {
            const auto p = display.handlePosition (handle);
            EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << handle;
        }
    }

    // In a window of one pixel the main area is empty, so turning a pointer position into a
    // setting has no width or height to divide by.
    DisplayHost<MasteringCharacterVisual> host (1, 1);
    for (const int module : { moduleClean, moduleBass, moduleColor })
    {
        host.display->setModule (module);
        for (int handle = 1; handle <= 11; ++handle)
        {
            const auto p = host.display->handlePosition (handle);
            host.press (p);
            host.moveHeld (p + juce::Point<float> (1.0e4f, -1.0e4f));
            host.release (p);
        }
        host.wheel ({ 0.0f, 0.0f }, 1.0e6f);
        host.wheel ({ 0.0f, 0.0f }, -1.0e6f);
    }
    // Two wheel steps in each of three modules account for six edits. The count also keeps the
    // check below from passing on an empty list.
    EXPECT_GE (host.edits.size(), 6u);
    for (const auto& e : host.edits)
        EXPECT_TRUE (characterFinite (e.settings));
}

} // namespace
} // namespace orvel::mastering::masteringCharacterVisualTest
