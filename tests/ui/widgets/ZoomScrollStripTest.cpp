/*
 * Tests a strip holding a scroll bar and two zoom buttons, which reports to its owner through two
 * callbacks. Layout is checked on bare strips without a window. Clicks and drags go through a
 * strip shown on the desktop, whose reports are collected in lists.
 */
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/widgets/ZoomScrollStrip.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::zoomScrollStripTest
{
namespace
{

/** A strip on the desktop with its reports recorded. */
struct ShownStrip
{
    explicit ShownStrip (int width)
    {
        strip.setBounds (100, 100, width, 14);
        strip.onZoom = [this] (float f) { zooms.push_back (f); };
        strip.onScroll = [this] (double s) { scrolls.push_back (s); };
        tolerateXErrors();
        strip.addToDesktop (0);
        strip.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownStrip()
    {
        // The modifier state is global, so a test that stops in the middle of a drag would
        // otherwise leave the button held for the next one.
        juce::ModifierKeys::currentModifiers = {};
        strip.removeFromDesktop();
    }

    /** Runs the message loop until a scroll report arrives or two seconds have passed. */
    bool waitForScroll()
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        // Stops at the first report, so a quick machine does not wait, while the time limit keeps
        // a missing report from hanging the run.
        while (scrolls.empty() && juce::Time::getMillisecondCounterHiRes() < end)
            pumpUiMessages (5);
        return ! scrolls.empty();
    }

    ZoomScrollStrip strip;
    std::vector<float> zooms;
    std::vector<double> scrolls;
};

TEST (ZoomScrollStrip, NarrowStripsGiveUpTheScrollBarFirstThenMinusThenPlus)
{
    struct Case { int width; int barWidth, minusX, minusWidth, plusX, plusWidth; };
    // Buttons want 14 px each and the bar gets the rest: 200 - 28 = 172. At 20 the plus keeps 14
    // and the minus is left with 6; at 10 the plus alone takes everything.
    const Case cases[] = {
        { 200, 172, 172, 14, 186, 14 },
        { 28, 0, 0, 14, 14, 14 },
        { 20, 0, 0, 6, 6, 14 },
        { 10, 0, 0, 0, 0, 10 },
        { 0, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        ZoomScrollStrip strip;
        strip.setBounds (0, 0, c.width, 14);
        EXPECT_EQ (strip.scrollBar.getBounds(), juce::Rectangle<int> (0, 0, c.barWidth, 14));
        EXPECT_EQ (strip.zoomOutButton.getBounds(), juce::Rectangle<int> (c.minusX, 0, c.minusWidth, 14));
        EXPECT_EQ (strip.zoomInButton.getBounds(), juce::Rectangle<int> (c.plusX, 0, c.plusWidth, 14));
    }
}

TEST (ZoomScrollStrip, ButtonsReportTheirFactorOncePerClickAndNothingWithoutAnOwner)
{
    ASSERT_TRUE (displayAvailable());
    // At this width the minus button is only 6 px wide, yet must still take clicks.
    ShownStrip s (20);
    EXPECT_EQ (s.strip.zoomOutButton.getButtonText(), "-");
    EXPECT_EQ (s.strip.zoomInButton.getButtonText(), "+");
    EXPECT_EQ (s.strip.zoomOutButton.getTooltip(), "Zoom out (Ctrl+wheel on the editor)");
    EXPECT_EQ (s.strip.zoomInButton.getTitle(), "Zoom In");

    ASSERT_TRUE (clickComponent (s.strip.zoomOutButton));
    // Keeps two quick clicks from being counted as a double click.
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (s.strip.zoomInButton));
    // The factors are reciprocal, 0.8 * 1.25 = 1, so zooming out and in again returns to the
    // start.
    EXPECT_EQ (s.zooms, (std::vector<float> { 0.8f, 1.25f }));

    s.strip.onZoom = nullptr;
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (s.strip.zoomInButton));
    EXPECT_EQ (s.zooms.size(), 2u);
    EXPECT_TRUE (s.scrolls.empty());
}

TEST (ZoomScrollStrip, OnlyTheUsersScrollIsReportedNotTheOwnersWriteBack)
{
    ASSERT_TRUE (displayAvailable());
    ShownStrip s (228);   // a 200 px scroll bar
    s.strip.scrollBar.setRangeLimits (0.0, 8.0, juce::dontSendNotification);
    s.strip.scrollBar.setCurrentRange (0.0, 2.0, juce::dontSendNotification);
    // Gives a wrongly sent report time to arrive; checking at once would miss it.
    pumpUiMessages (20);
    EXPECT_TRUE (s.scrolls.empty());

    // The thumb (50 px of 200 for 2 beats of 8) dragged 50 px right moves the view by 2 beats.
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto& bar = s.strip.scrollBar;
    // x 10 lies on the thumb, which covers 0 to 50, so the press grabs it instead of paging the
    // bar.
    ASSERT_TRUE (sendMouseEvent (bar, { 10.0f, 7.0f }, {}));
    ASSERT_TRUE (sendMouseEvent (bar, { 10.0f, 7.0f }, held));
    ASSERT_TRUE (sendMouseEvent (bar, { 60.0f, 7.0f }, held));
    ASSERT_TRUE (sendMouseEvent (bar, { 60.0f, 7.0f }, {}));
    ASSERT_TRUE (s.waitForScroll());
    EXPECT_NEAR (s.scrolls.back(), 2.0, 0.05);
    EXPECT_TRUE (s.zooms.empty());
}

} // namespace
} // namespace orvel::test::zoomScrollStripTest
