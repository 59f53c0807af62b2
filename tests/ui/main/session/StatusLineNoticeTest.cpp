/*
 * Checks the status line's text over one turn of the message loop and its place in the scene row.
 * Notes about unconnected nodes gather into one notice, which stands in front of later texts until
 * the posted messages have run; then the line starts afresh. The layout cases compare the label's
 * bounds with widths worked out by hand.
 */
#include "TestSupport.h"
#include "support/PostedMessages.h"
#include "ui/main/session/StatusLine.h"

#include <gtest/gtest.h>

namespace orvel::test::statusLineNoticeTest
{
namespace
{

struct StatusLineNotice : ::testing::Test
{
    orvel::StatusLine line;

    StatusLineNotice() { line.setUp(); }
};

TEST_F (StatusLineNotice, ANoticeStaysBeforeTheTextsOfItsTurnAndEndsWithIt)
{
    EXPECT_EQ (line.getText(), "Ready");

    // True marks the first note of a turn, false one that joins a notice already begun or repeats
    // a name.
    EXPECT_TRUE (line.noteNodeLeftUnconnected ("Synth 1", "Mixer is full"));
    EXPECT_FALSE (line.noteNodeLeftUnconnected ("Synth 2", "Mixer is full"));
    EXPECT_FALSE (line.noteNodeLeftUnconnected ("Synth 1", "Mixer is full"));   // named once
    line.showNotice();
    EXPECT_EQ (line.getText(), "Mixer is full: Synth 1, Synth 2 not connected");

    line.setText ("Added: Synth 2");
    EXPECT_EQ (line.getText(), "Mixer is full: Synth 1, Synth 2 not connected  -  Added: Synth 2");
    EXPECT_EQ (line.getLabel().getTooltip(), line.getText());

    pumpPostedMessages();   // the turn is over
    line.setText ("Added: Synth 3");
    EXPECT_EQ (line.getText(), "Added: Synth 3");
    EXPECT_TRUE (line.noteNodeLeftUnconnected ("Synth 3", "Mixer is full"));   // a new turn, a new notice
}

TEST_F (StatusLineNotice, TheLineTakesTheSceneRowRightOfTheScenesAndOneLineOfItsFont)
{
    // The expected widths come to 980, 192 and 42; in the last two cases the scenes ask for more
    // than the whole row.
    struct Case { int rowWidth, scenesWidth, expectedWidth; };
    // A wide row leaves the scenes their width and a gap; a narrow one keeps a share for the line.
    for (const auto c : { Case { 1600, 600, 1600 - 600 - 12 - 8 }, Case { 500, 600, 200 - 8 }, Case { 100, 600, 100 / 2 - 8 } })
    {
        SCOPED_TRACE (c.rowWidth);
        const juce::Rectangle<int> row (0, 68, c.rowWidth, 32);
        line.layout (row, c.rowWidth, c.scenesWidth);
        const auto bounds = line.getLabel().getBounds();
        EXPECT_EQ (bounds.getRight(), row.getRight() - 8);
        EXPECT_EQ (bounds.getWidth(), c.expectedWidth);
        EXPECT_LE (bounds.getHeight(), row.getHeight());
        // Integer halves may round differently, hence the one pixel of tolerance.
        EXPECT_NEAR (bounds.getCentreY(), row.getCentreY(), 1);
    }
}

} // namespace
} // namespace orvel::test::statusLineNoticeTest
