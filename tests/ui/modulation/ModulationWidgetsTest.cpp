/*
 * Drives the small modulation widgets with synthetic mouse events, hand-made clock ticks and
 * off-screen rendering, then checks the values they store, the callbacks they fire and the pixels
 * they draw. Tests that need a real window wrap the widget in Shown; the others use the widget
 * directly or call its drawing function on an image. Gestures begin with a new click sequence so
 * that presses from separate steps are not joined into a double click. Most checks run from tables
 * of cases. Some tables build a fresh widget for each row, while others carry one widget through,
 * so there the order of rows matters and the expected reports add up.
 */
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/PopupMenuTestSupport.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/modulation/BipolarArc.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/CurveGlyph.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/LiveScopeStrip.h"
#include "ui/modulation/SourceTypeIconComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvel::test::modulationWidgetsTest
{

// Comparisons with this value are false, so a plain range check would let it through. The tests
// use it to require that the widgets deal with it explicitly.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

/** A component in a window of its own, removed from the desktop at the end. */
template <typename ComponentType>
struct Shown
{
    // The first argument is the window's position on the screen; the rest go to the component's
    // own constructor. The bounds are set before the component joins the desktop, so the window
    // opens at its final size.
    template <typename... Args>
    explicit Shown (juce::Rectangle<int> bounds, Args&&... args) : component (std::forward<Args> (args)...)
    {
        tolerateXErrors();
        component.setBounds (bounds);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~Shown() { component.removeFromDesktop(); }

    ComponentType component;
};

/** Runs the shared frame clock for a number of 30 fps frames (two 60 Hz ticks each). */
void runScopeFrames (int frames)
{
    // Calls the clock's callback directly instead of waiting for its timer, so a test knows
    // exactly how many frames have passed.
    for (int i = 0; i < frames * 2; ++i)
        UiFrameClock::Pump::instance().timerCallback();
}

// A move without buttons comes first so that the pointer is already over the component when the
// press arrives. Passing no buttons again at the end is the release.
void click (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    sendMouseEvent (c, p, {});
    sendMouseEvent (c, p, mods);
    sendMouseEvent (c, p, {});
}

//==============================================================================
TEST (LiveScopeStrip, RecordsEachFrameClampedToPlusMinusOne)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        float provided, recorded;
    };
    // Too high, too low, in range, not a number, and in range again after it, which shows that a
    // bad value does not spoil the next one.
    const Case cases[] = { { 3.5f, 1.0f }, { -7.0f, -1.0f }, { 0.25f, 0.25f }, { nan, 0.0f }, { -0.5f, -0.5f } };
    float next = 0.0f;
    // The provider captures the variable by reference, so each row can choose what the next frame
    // will read.
    Shown<LiveScopeStrip> shown ({ 100, 100, 200, 40 }, [&next] { return next; }, juce::Colours::orange);
    auto& scope = shown.component;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.provided);
        // The history is a ring, so the expected index wraps to 0 after the last slot. It is read
        // before the frame because the frame moves it.
        const auto index = scope.getWriteIndex();
        next = c.provided;
        runScopeFrames (1);
        EXPECT_EQ (scope.getWriteIndex(), (index + 1) % LiveScopeStrip::historySize);
        // Index 0 is the newest value and higher indices go back in time.
        EXPECT_FLOAT_EQ (scope.getRecentValue (0), c.recorded);
    }
    // After five rows the newest value is the -0.5, so one step back is the not-a-number row and
    // four steps back is the first row, 3.5 stored as 1.
    EXPECT_FLOAT_EQ (scope.getRecentValue (1), 0.0f) << "not-a-number is stored as 0";
    EXPECT_FLOAT_EQ (scope.getRecentValue ((int) std::size (cases) - 1), 1.0f);
}

TEST (LiveScopeStrip, AHiddenScopeOrOneWithoutProviderRecordsNothing)
{
    ASSERT_TRUE (displayAvailable());
    int calls = 0;
    // Both scopes hear the same clock ticks. One has a provider but is hidden, the other is
    // visible but has an empty function, so each tests one condition alone.
    Shown<LiveScopeStrip> hidden ({ 100, 100, 200, 40 }, [&calls] { ++calls; return 0.5f; }, juce::Colours::orange);
    Shown<LiveScopeStrip> withoutProvider ({ 100, 200, 200, 40 }, std::function<float()> {}, juce::Colours::orange);
    hidden.component.setVisible (false);

    runScopeFrames (3);
    // The provider is not even asked while the scope is hidden, so a provider must not count on
    // being called at every frame.
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (hidden.component.getWriteIndex(), 0);
    EXPECT_EQ (withoutProvider.component.getWriteIndex(), 0);

    hidden.component.setVisible (true);
    runScopeFrames (3);
    // Showing the scope again continues with the current frames only; the three missed ones are
    // not made up, so both counts are 3 and not 6.
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (hidden.component.getWriteIndex(), 3);
    EXPECT_EQ (withoutProvider.component.getWriteIndex(), 0);
}

TEST (LiveScopeStrip, NegativeValuesSitOnTheBottomLineWhenUnipolar)
{
    ASSERT_TRUE (displayAvailable());
    const auto trace = juce::Colour (0xFF00FF00);
    struct Case
    {
        // Bipolar puts zero at y 22 with 20 px on either side, so -0.5 lands at 22 + 0.5 x 20 =
        // 32. Unipolar puts zero on the bottom line at 42, and a negative value stays there.
        bool bipolar;
        float traceY;      // where -0.5 is drawn
        float emptyY;      // a row the trace does not touch
    };
    // Height 44: the plot spans y 2..42; bipolar -0.5 is three quarters down it.
    const Case cases[] = { { false, 42.0f, 21.0f }, { true, 32.0f, 10.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bipolar);
        Shown<LiveScopeStrip> shown ({ 100, 100, 200, 44 }, [] { return -0.5f; }, trace);
        shown.component.bipolar = c.bipolar;
        // Filling the whole history with one value gives a flat line over the full width, so the
        // column probed in the middle must hold it.
        runScopeFrames (LiveScopeStrip::historySize);
        const auto image = renderComponent (shown.component);
        EXPECT_GT (image.getPixelAt (100, juce::roundToInt (c.traceY)).getGreen(), 150);
        EXPECT_LT (image.getPixelAt (100, juce::roundToInt (c.emptyY)).getGreen(), 110);
    }
}

TEST (LiveScopeStrip, ZeroSizeDrawsNothing)
{
    LiveScopeStrip scope ([] { return 1.0f; }, juce::Colours::orange);
    // Empty both ways, then without width, then without height; each has to return without
    // touching the image.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (0, 30), juce::Point<int> (30, 0) })
    {
        scope.setSize (size.x, size.y);
        juce::Image image (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        scope.paintEntireComponent (g, false);
        EXPECT_TRUE (imageIsUniform (image, juce::Colours::transparentBlack));
    }
}

//==============================================================================
struct ArcCalls
{
    // Replaces the arc's two callbacks with recorders that keep a pointer to this object, so it
    // must stay in place and the arc must not report after it is gone.
    explicit ArcCalls (BipolarArc& arc)
    {
        arc.onValueChange = [this] (float v) { values.push_back (v); };
        arc.onBipolarChange = [this] (bool b) { flags.push_back (b); };
    }
    std::vector<float> values;
    std::vector<bool> flags;
};

TEST (BipolarArc, DraggingUpFortyPixelsFromHalfReachesOneAndThenReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    startNewClickSequence();
    Shown<BipolarArc> shown ({ 100, 100, 60, 60 });
    auto& arc = shown.component;
    ArcCalls calls (arc);
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // The press is below the centre of the arc. Only the distance moved from here counts, so the
    // drags may leave the widget's 60 px square.
    const juce::Point<float> press { 30.0f, 50.0f };
    sendMouseEvent (arc, press, {});
    sendMouseEvent (arc, press, left);
    // The arc starts at 0.5 and 80 px make one unit: 20 px up gives 0.75 and 40 px gives 1. At 55
    // and 90 px the value is still held at 1, so nothing changed and nothing is reported.
    sendMouseEvent (arc, press.translated (0.0f, -20.0f), left);
    sendMouseEvent (arc, press.translated (0.0f, -40.0f), left);
    sendMouseEvent (arc, press.translated (0.0f, -55.0f), left);
    sendMouseEvent (arc, press.translated (0.0f, -90.0f), left);
    sendMouseEvent (arc, press.translated (0.0f, -90.0f), {});

    EXPECT_EQ (calls.values, (std::vector<float> { 0.75f, 1.0f }));
    EXPECT_FLOAT_EQ (arc.getValue(), 1.0f);

    // Dragging down 120 px from 1 goes to -0.5 (80 px per unit).
    startNewClickSequence();
    // The drag starts from the stored value 1: 120 / 80 = 1.5 down gives -0.5, so the overshoot of
    // the drag before is not remembered.
    sendMouseEvent (arc, press, left);
    sendMouseEvent (arc, press.translated (0.0f, 120.0f), left);
    sendMouseEvent (arc, press.translated (0.0f, 120.0f), {});
    EXPECT_FLOAT_EQ (arc.getValue(), -0.5f);
    // Left drags must not touch the bipolar flag, which has a gesture of its own.
    EXPECT_TRUE (calls.flags.empty());
}

TEST (BipolarArc, DoubleClickAndCtrlClickResetToZeroOnlyWhenNotThere)
{
    ASSERT_TRUE (displayAvailable());
    CmdClickResetListener resetter;
    // The ctrl rows need this listener on the whole desktop. JUCE holds only a pointer to it, so
    // it is removed before this local object goes.
    juce::Desktop::getInstance().addGlobalMouseListener (&resetter);
    struct Case
    {
        const char* gesture;
        float start;
        std::vector<float> reported;
    };
    // Each gesture is tried from zero, where nothing may be reported, and from both sides of it or
    // from the end of the range, where exactly one 0 is reported.
    const Case cases[] = {
        { "double", 0.0f, {} },
        { "double", 0.3f, { 0.0f } },
        { "double", -1.0f, { 0.0f } },
        { "ctrl", 0.0f, {} },
        { "ctrl", 0.3f, { 0.0f } },
        { "ctrl", -0.7f, { 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gesture) + " at " + juce::String (c.start));
        Shown<BipolarArc> shown ({ 100, 100, 60, 60 });
        auto& arc = shown.component;
        // Set silently and before the recorder is attached, so that the reports belong to the
        // gesture alone.
        arc.setValue (c.start, false);
        ArcCalls calls (arc);
        startNewClickSequence();
        const juce::Point<float> p { 30.0f, 30.0f };
        if (juce::String (c.gesture) == "double")
        {
            // No new click sequence between the two clicks: they have to count as one double
            // click.
            click (arc, p, juce::ModifierKeys::leftButtonModifier);
            click (arc, p, juce::ModifierKeys::leftButtonModifier);
        }
        else
        {
            // JUCE's command modifier is the Ctrl key except on Apple systems.
            click (arc, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier));
        }
        EXPECT_EQ (calls.values, c.reported);
        // With no report expected the arc must still hold its start value, which is 0 in those
        // rows.
        EXPECT_FLOAT_EQ (arc.getValue(), c.reported.empty() ? c.start : 0.0f);
        EXPECT_TRUE (arc.isBipolar());
    }
    juce::Desktop::getInstance().removeGlobalMouseListener (&resetter);
}

TEST (BipolarArc, RightClickTogglesBipolarAndKeepsTheValue)
{
    ASSERT_TRUE (displayAvailable());
    Shown<BipolarArc> shown ({ 100, 100, 60, 60 });
    auto& arc = shown.component;
    arc.setValue (0.4f, false);
    ArcCalls calls (arc);
    const auto right = juce::ModifierKeys::rightButtonModifier;
    // Two rounds show that it is a toggle: bipolar is on at first, so the reports are off and then
    // on.
    for (int i = 0; i < 2; ++i)
    {
        startNewClickSequence();
        // A right drag changes nothing either.
        sendMouseEvent (arc, { 30.0f, 30.0f }, right);
        // The same 30 px with the left button would add 30 / 80 = 0.375 to the value.
        sendMouseEvent (arc, { 30.0f, 0.0f }, right);
        sendMouseEvent (arc, { 30.0f, 0.0f }, {});
    }
    EXPECT_EQ (calls.flags, (std::vector<bool> { false, true }));
    EXPECT_TRUE (calls.values.empty());
    EXPECT_FLOAT_EQ (arc.getValue(), 0.4f);
}

TEST (BipolarArc, SetValueClampsIgnoresNotANumberAndNotifiesOnlyWhenAsked)
{
    BipolarArc arc;
    ArcCalls calls (arc);
    struct Case
    {
        float given;
        bool notify;
        float stored;
        size_t calls;
    };
    // One arc goes through all rows and the last column is the running total of reports. 5 is
    // stored as 1 with a report; 1 again and not-a-number leave both as they were; -3 is stored as
    // -1 silently; 0.2 brings the second report, and a difference of about 1e-8 after it counts as
    // no change.
    const Case cases[] = {
        { 5.0f, true, 1.0f, 1 },
        { 1.0f, true, 1.0f, 1 },   // unchanged: nothing
        { nan, true, 1.0f, 1 },
        { -3.0f, false, -1.0f, 1 },
        { 0.2f, true, 0.2f, 2 },
        { 0.2f + 1.0e-8f, true, 0.2f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        arc.setValue (c.given, c.notify);
        EXPECT_FLOAT_EQ (arc.getValue(), c.stored);
        EXPECT_EQ (calls.values.size(), c.calls);
    }
    // Setting the flag from code changes it without a report, unlike the right click.
    arc.setBipolar (false);
    EXPECT_FALSE (arc.isBipolar());
    EXPECT_TRUE (calls.flags.empty());
}

TEST (BipolarArc, TheValueArcCoversItsAnglesOnTheRadius)
{
    ASSERT_TRUE (displayAvailable());
    const auto arcColour = juce::Colour (0xFF00FF00);
    struct Case
    {
        bool bipolar;
        // Both arcs are 153 degrees long, half of the full 306. The flag only decides whether that
        // length begins at the left end or is centred on twelve o'clock, so some angles are lit in
        // one case and bare in the other.
        std::vector<float> inside, outside; // degrees clockwise from twelve o'clock
    };
    // -0.5: unipolar -153..0, bipolar -76.5..+76.5. Samples keep clear of the round caps.
    const Case cases[] = {
        { false, { -140.0f, -100.0f, -60.0f, -15.0f }, { 15.0f, 60.0f, 100.0f, 140.0f } },
        { true, { -64.0f, -30.0f, 30.0f, 64.0f }, { -140.0f, -90.0f, 90.0f, 140.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bipolar);
        BipolarArc arc;
        arc.setBounds (0, 0, 100, 100);
        arc.colour = arcColour;
        arc.setBipolar (c.bipolar);
        arc.setValue (-0.5f, false);
        const auto image = renderComponent (arc);
        // Where the value arc does not reach, the translucent track shows over the background, so
        // the expected colour is the blend of the two.
        const auto track = over (drawingBackground(), ThemePalette::getModulationOutlineColour().withAlpha (0.6f));
        // The line runs 2 px inside the 100 px square, so its middle is 48 px from the centre.
        const float radius = 48.0f, cx = 50.0f, cy = 50.0f;
        const auto at = [&] (float degrees)
        {
            // Zero degrees points up and y grows downwards, hence sine for x and minus cosine for
            // y. For example, 60 degrees gives x = 50 + 41.6, rounded to 92, and y = 50 - 24 = 26.
            const auto a = juce::degreesToRadians (degrees);
            return juce::Point<int> (juce::roundToInt (cx + radius * std::sin (a)), juce::roundToInt (cy - radius * std::cos (a)));
        };
        for (auto d : c.inside)
        {
            const auto p = at (d);
            EXPECT_TRUE (pixelNear (image, p.x, p.y, arcColour, 12)) << d << " degrees";
        }
        for (auto d : c.outside)
        {
            const auto p = at (d);
            EXPECT_TRUE (pixelNear (image, p.x, p.y, track, 12)) << d << " degrees";
        }
    }
    // Compares the angles themselves, without the rounding and tolerance of the pixel checks.
    EXPECT_EQ (BipolarArc::valueAngles (-0.5f, false), juce::Range<float> (-BipolarArc::halfSweep, 0.0f));
}

//==============================================================================
TEST (CurveGlyph, ChoosingTheCurrentCurveReportsNothing)
{
    CurveGlyph glyph;
    std::vector<CurveType> reported;
    glyph.onCurveChange = [&reported] (CurveType c) { reported.push_back (c); };
    glyph.setCurve (2, false);
    EXPECT_TRUE (reported.empty());

    // The menu ticks the current curve and offers all four.
    const auto menu = glyph.buildMenu();
    std::vector<juce::String> names;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        names.push_back (it.getItem().text);
        // Item ids are the curve number plus one, because JUCE returns 0 for a dismissed menu.
        // Curve 2 is therefore item 3.
        EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 3) << it.getItem().text;
        EXPECT_TRUE (it.getItem().isEnabled);
    }
    EXPECT_EQ (names, (std::vector<juce::String> { "Linear", "Exponential", "Logarithmic", "S-Curve" }));

    struct Case
    {
        int menuResult;
        std::vector<CurveType> reported;
    };
    // One glyph goes through all rows, so the lists are running totals. The second 4 adds nothing
    // because the first one already made the S-curve current, while 1 then differs from it and is
    // reported.
    const Case cases[] = {
        { 3, {} },                                             // the current curve
        { 0, {} },                                             // dismissed
        { 4, { CurveType::SCurve } },
        { 4, { CurveType::SCurve } },
        { 1, { CurveType::SCurve, CurveType::Linear } },
        { 9, { CurveType::SCurve, CurveType::Linear } },       // no such item
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menuResult);
        glyph.applyMenuResult (c.menuResult);
        EXPECT_EQ (reported, c.reported);
    }
    // The last row asked for an item that does not exist, so the choice before it must still
    // stand.
    EXPECT_EQ (glyph.getCurve(), CurveType::Linear);
}

TEST (CurveGlyph, AnyPressOpensTheMenuAndOnlyADifferentChoiceReports)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        juce::ModifierKeys button;
        int item;             // 1..4: the curves 0..3; the glyph shows curve 2
        std::vector<CurveType> reported;
    };
    // Item 3 is the curve already shown, so it reports nothing with either button; the other two
    // items differ from it and report once.
    const Case cases[] = {
        { juce::ModifierKeys::leftButtonModifier, 3, {} },
        { juce::ModifierKeys::rightButtonModifier, 3, {} },
        { juce::ModifierKeys::leftButtonModifier, 4, { CurveType::SCurve } },
        { juce::ModifierKeys::rightButtonModifier, 1, { CurveType::Linear } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        // A fresh glyph for each row, so unlike in the test before, the expected reports do not
        // add up.
        Shown<CurveGlyph> shown ({ 100, 100, 40, 28 });
        shown.component.setCurve (2, false);
        std::vector<CurveType> reported;
        shown.component.onCurveChange = [&reported] (CurveType curve) { reported.push_back (curve); };
        ASSERT_TRUE (focusWindowForMenus (shown.component));
        startNewClickSequence();
        click (shown.component, { 20.0f, 14.0f }, c.button);
        // The press only opens the menu. The choice is made afterwards, so the report cannot be
        // expected before this call returns.
        ASSERT_TRUE (chooseInOpenMenu (c.item));
        EXPECT_EQ (reported, c.reported);
        // Curve 2 is the logarithmic one, so that is what remains when nothing was reported.
        EXPECT_EQ (shown.component.getCurve(), c.reported.empty() ? CurveType::Logarithmic : c.reported[0]);
    }
}

TEST (CurveGlyph, AMenuAnsweringAfterTheGlyphIsGoneDoesNothing)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    // Lives outside the block because the callback refers to it, and so that it can be read after
    // the glyph is gone.
    int reported = 0;
    {
        Shown<CurveGlyph> shown ({ 100, 100, 40, 28 });
        shown.component.onCurveChange = [&reported] (CurveType) { ++reported; };
        ASSERT_TRUE (focusWindowForMenus (shown.component));
        startNewClickSequence();
        click (shown.component, { 20.0f, 14.0f }, juce::ModifierKeys::leftButtonModifier);
        // Proves that the menu is open when the glyph is destroyed; otherwise the zero count at
        // the end would say nothing.
        ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
    // The choice must still go through to the open menu, and then reach neither the destroyed
    // glyph nor its callback.
    EXPECT_TRUE (chooseInOpenMenu (4));
    EXPECT_EQ (reported, 0);
}

TEST (CurveGlyph, CurvesRiseFromBottomLeftToTopRightInsideTheirArea)
{
    const auto colour = juce::Colour (0xFF00FF00);
    // At t = 9/19 the four shapes sit at clearly different heights.
    struct Case
    {
        int curve;
        float f;
    };
    const float t = 9.0f / 19.0f;
    // The expected heights for linear, squared, square root and S-shaped curves. The last row, a
    // number outside 0 to 3, has to be drawn as the linear one.
    const Case cases[] = { { 0, t }, { 1, t * t }, { 2, std::sqrt (t) }, { 3, t * t * (3.0f - 2.0f * t) }, { 7, t } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.curve);
        juce::Image image (juce::Image::ARGB, 80, 80, true, juce::SoftwareImageType());
        {
            // The graphics context ends with its block, so drawing is finished before pixels are
            // read.
            juce::Graphics g (image);
            drawCurveGlyph (g, c.curve, colour, { 10.0f, 10.0f, 60.0f, 60.0f });
        }
        // The curve is inset by 2 px in the 60 px area, so it runs from 12 to 68, which is 56 px,
        // with y counted up from the bottom. In column 39 the rows are 41, 55, 29, 42 and 41 in
        // the order of the cases.
        const int x = juce::roundToInt (12.0f + t * 56.0f);
        const int y = juce::roundToInt (68.0f - c.f * 56.0f);
        EXPECT_GT (image.getPixelAt (x, y).getGreen(), 120);
        for (int py = 0; py < 80; ++py)
            for (int px = 0; px < 80; ++px)
                if (px < 10 || px >= 70 || py < 10 || py >= 70)
                {
                    // The ten pixel border around the area must stay fully transparent, so neither
                    // the line's thickness nor its ends may stick out.
                    ASSERT_EQ (image.getPixelAt (px, py).getAlpha(), 0) << px << ", " << py;
                }
    }
    // An empty area and one of negative width must both leave the image blank.
    for (auto area : { juce::Rectangle<float> (5.0f, 5.0f, 0.0f, 0.0f), juce::Rectangle<float> (5.0f, 5.0f, -10.0f, 20.0f) })
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        drawCurveGlyph (g, 1, colour, area);
        EXPECT_TRUE (imageIsUniform (image, juce::Colours::transparentBlack));
    }
}

//==============================================================================
TEST (SourceTypeIcon, EveryKindDrawsInsideItsAreaAndUnknownKindsDrawNothing)
{
    ASSERT_TRUE (displayAvailable()); // the icon font
    const auto colour = juce::Colours::white;
    const juce::Rectangle<float> area { 8.0f, 8.0f, 32.0f, 32.0f };
    std::vector<juce::Image> images;
    // The kinds are 0 to 10; one number on either side covers the unknown ones.
    for (int kind = -1; kind <= 11; ++kind)
    {
        SCOPED_TRACE (kind);
        juce::Image image (juce::Image::ARGB, 48, 48, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            drawSourceTypeIcon (g, kind, colour, area);
        }
        int inside = 0, outside = 0;
        // Counts the painted pixels in two groups. The area includes its left and top edges but
        // not its right and bottom ones, so pixels 8 to 39 are inside.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++(area.contains ((float) x, (float) y) ? inside : outside);
        EXPECT_EQ (outside, 0);
        if (kind < 0 || kind > 10)
        {
            EXPECT_EQ (inside, 0);
        }
        else
        {
            // Of the area's 32 x 32 = 1024 pixels more than 40 must be painted, which rules out a
            // missing or almost invisible icon.
            EXPECT_GT (inside, 40);
            // Only known kinds are kept, in rising order from 0, so the position in the list is
            // the kind number that the message below prints.
            images.push_back (image);
        }
    }
    // Eleven different pictures.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
        {
            // Each pair is compared once, 55 pairs for eleven pictures, and the scan stops at the
            // first pixel that differs.
            bool differs = false;
            for (int y = 0; y < 48 && ! differs; ++y)
                for (int x = 0; x < 48 && ! differs; ++x)
                    differs = images[i].getPixelAt (x, y) != images[j].getPixelAt (x, y);
            EXPECT_TRUE (differs) << "kinds " << i << " and " << j;
        }
}

TEST (SourceTypeIcon, TheEnvelopeAndSidechainKindsAreFilledPaths)
{
    const auto colour = juce::Colour (0xFFFF0000);
    const juce::Rectangle<float> area { 0.0f, 0.0f, 100.0f, 100.0f };
    struct Case
    {
        int kind;
        juce::Point<int> filled, stroked, empty;
    };
    // The area is 100 px wide and tall, so these points can also be read as percentages of the
    // icon.
    const Case cases[] = {
        { 1, { 45, 70 }, { 15, 51 }, { 80, 20 } },   // under the attack peak; on the rising line; above the release
        { 5, { 50, 90 }, { 15, 25 }, { 50, 40 } },   // under the dip; on the top line; inside the dip
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        juce::Image image (juce::Image::ARGB, 100, 100, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            drawSourceTypeIcon (g, c.kind, colour, area);
        }
        // An alpha of 0.35 is 0.35 x 255 = 89.25. The colour is opaque, so the fill alone accounts
        // for the transparency, and the outline over it is nearly solid.
        EXPECT_NEAR (image.getPixelAt (c.filled.x, c.filled.y).getAlpha(), 89, 3);   // alpha 0.35
        EXPECT_GT (image.getPixelAt (c.stroked.x, c.stroked.y).getAlpha(), 200);
        EXPECT_EQ (image.getPixelAt (c.empty.x, c.empty.y).getAlpha(), 0);
        // These two kinds have no character in the icon font, which 0 stands for; they are drawn
        // as paths instead.
        EXPECT_EQ (sourceTypeIconGlyph (c.kind), 0);
    }
}

TEST (SourceTypeIcon, TheComponentTakesNoClicksAndDrawsItsKind)
{
    SourceTypeIconComponent icon;
    EXPECT_EQ (icon.kind, 0);
    EXPECT_EQ (icon.colour, juce::Colours::white);
    // Both start as true, so the checks below pass only if the component really answers false for
    // itself and for its children.
    bool self = true, children = true;
    icon.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    icon.setBounds (0, 0, 0, 0);
    juce::Image image (juce::Image::ARGB, 4, 4, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // A kind that is drawn as a path, so the zero-sized case does not depend on the font.
    icon.kind = 1;
    icon.paintEntireComponent (g, false);
    EXPECT_TRUE (imageIsUniform (image, juce::Colours::transparentBlack));
}

//==============================================================================
TEST (ModulationWidgetSizes, TinyAndNegativeSizesDrawNothingOutsideTheWidget)
{
    ASSERT_TRUE (displayAvailable()); // fonts
    // Declared before the widgets so that it outlives them; each widget also lets go of it once
    // its sizes are done.
    OrvelLookAndFeel lookAndFeel;
    BipolarArc arc;
    arc.setValue (-0.7f, false);
    CurveGlyph glyph;
    glyph.setCurve (3, false);
    LiveScopeStrip scope ([] { return 1.0f; }, juce::Colours::orange);
    // This scope is in no window, so its frame function is called directly instead of through the
    // clock.
    scope.uiFrame();
    SourceTypeIconComponent icon;
    icon.kind = 1;
    GlyphToggle toggle;
    toggle.textMode = true;
    toggle.text = "Saw";
    toggle.on = true;
    CaptionedKnob knob ("Rate", "");
    knob.setupStandard (0.0, 1.0, 0.01, 0.5, 0.5, "", {});
    // Each widget is set to something visible above, such as a lit toggle or a value away from
    // zero, so that there is something to spill over the edge.
    juce::Component* widgets[] = { &arc, &glyph, &scope, &icon, &toggle, &knob };

    // Nothing, negative, one pixel in either direction, and two small squares, where fixed margins
    // or line widths can be larger than the widget itself.
    const juce::Point<int> sizes[] = { { 0, 0 }, { -5, -5 }, { 1, 40 }, { 40, 1 }, { 3, 3 }, { 9, 9 } };
    for (auto* widget : widgets)
    {
        widget->setLookAndFeel (&lookAndFeel);
        for (auto size : sizes)
        {
            SCOPED_TRACE (juce::String (typeid (*widget).name()) + " " + size.toString());
            widget->setSize (size.x, size.y);
            // JUCE turns a negative size into 0, and the allowed rectangle below uses the
            // resulting size, not the requested one.
            EXPECT_GE (widget->getWidth(), 0);
            juce::Image image (juce::Image::ARGB, 80, 80, true, juce::SoftwareImageType());
            {
                juce::Graphics g (image);
                // Moves the widget 20 px into the image, so that paint spilling to the left or
                // above is caught as well. The largest side is 40, which leaves 20 px free on the
                // far sides too.
                g.setOrigin (20, 20);
                widget->paintEntireComponent (g, false);
            }
            // For a widget of no width or height this rectangle is empty, so then not a single
            // painted pixel is accepted.
            const juce::Rectangle<int> allowed { 20, 20, widget->getWidth(), widget->getHeight() };
            int outside = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 80; ++x)
                    if (! allowed.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                        ++outside;
            EXPECT_EQ (outside, 0);
        }
        widget->setLookAndFeel (nullptr);
    }
}

} // namespace orvel::test::modulationWidgetsTest
