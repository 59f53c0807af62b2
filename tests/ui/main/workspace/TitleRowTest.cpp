/*
 * Checks the row at the top of the window: the menu bar on the left and three workspace buttons at
 * the right end. setUp() puts the buttons into the window; layout() then places them and the menu
 * bar and sets the buttons' toggle states from the song view flag it is given.
 */
#include "TestSupport.h"

#include "ui/main/workspace/TitleRow.h"

#include <gtest/gtest.h>

namespace orvel::test::titleRowTest
{
namespace
{

struct TitleRowFixture : ::testing::Test
{
    // Declared before the row, so the window outlives the buttons that setUp() adds to it.
    juce::Component window, menuBar;
    TitleRow row;

    TitleRowFixture() { row.setUp (window); }
};

TEST_F (TitleRowFixture, TheWorkspaceButtonsAreNamedTabsInTheWindow)
{
    // The button is held by reference, since components cannot be copied.
    struct Case { juce::TextButton& button; const char* text; bool enabled; };
    for (const auto& c : { Case { row.getCanvasButton(), "Canvas", true }, Case { row.getSongButton(), "Song", true },
                           Case { row.getPerformanceButton(), "Performance", false } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.button.getButtonText(), c.text);
        EXPECT_EQ (c.button.getTitle(), juce::String (c.text) + " workspace");
        EXPECT_EQ (c.button.getParentComponent(), &window);
        EXPECT_TRUE (c.button.isVisible());
        EXPECT_EQ (c.button.isEnabled(), c.enabled) << "the Performance button waits for its view's host";
    }
}

TEST_F (TitleRowFixture, TheMenuBarTakesTheLeftAndTheButtonsTheRightEnd)
{
    struct Case { int width; juce::Rectangle<int> menu, canvas, song, performance; };
    // The expected menu widths are a third of the row, up to 260: 600 gives 200 and 240 gives 80.
    // The buttons need 100 + 100 + 112 = 312, so at 1400 they start at 1088. At 240 they start 8
    // after the menu and share the remaining 152 as 50, 50 and 52.
    for (const auto& c : { Case { 1400, { 0, 0, 260, 32 }, { 1088, 0, 100, 32 }, { 1188, 0, 100, 32 }, { 1288, 0, 112, 32 } },
                           Case { 600, { 0, 0, 200, 32 }, { 288, 0, 100, 32 }, { 388, 0, 100, 32 }, { 488, 0, 112, 32 } },
                           Case { 240, { 0, 0, 80, 32 }, { 88, 0, 50, 32 }, { 138, 0, 50, 32 }, { 188, 0, 52, 32 } } })
    {
        SCOPED_TRACE (c.width);
        row.layout ({ 0, 0, c.width, 700 }, 32, menuBar, false);
        EXPECT_EQ (menuBar.getBounds(), c.menu);
        EXPECT_EQ (row.getCanvasButton().getBounds(), c.canvas);
        EXPECT_EQ (row.getSongButton().getBounds(), c.song);
        EXPECT_EQ (row.getPerformanceButton().getBounds(), c.performance);
    }
}

TEST_F (TitleRowFixture, TheTabsShowWhetherTheSongViewIsOpen)
{
    for (const bool songOpen : { true, false })
    {
        SCOPED_TRACE (songOpen);
        // Switched on beforehand, without notifying listeners, so that the check below shows
        // layout() clearing it.
        row.getPerformanceButton().setToggleState (true, juce::dontSendNotification);
        row.layout ({ 0, 0, 1000, 700 }, 32, menuBar, songOpen);
        EXPECT_EQ (row.getCanvasButton().getToggleState(), ! songOpen);
        EXPECT_EQ (row.getSongButton().getToggleState(), songOpen);
        EXPECT_FALSE (row.getPerformanceButton().getToggleState()) << "the performance view's host sets its own";
    }
}

} // namespace
} // namespace orvel::test::titleRowTest
