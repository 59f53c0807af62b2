#include "mastering/editor/ControlDeck.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::controlDeckGridTest
{

/** A deck of the given width and mode; rows are added by the test, then laid out. */
struct Deck
{
    ControlDeck deck;
    Deck (int width, bool chain)
    {
        deck.chainMode = chain;
        deck.setSize (width, 10);
    }
    void addButtons (int n)
    {
        for (int i = 0; i < n; ++i)
            deck.action ("Action " + juce::String (i), {}, {}, 0);
    }
    juce::Rectangle<int> control (size_t row) const { return deck.getRows()[row]->control->getBounds(); }
};

TEST (ControlDeckGrid, ColumnsFollowTheWidthAndTheMode)
{
    struct Case { int width; bool chain; int columns; };
    for (const auto c : { Case { 570, true, 3 }, Case { 570, false, 2 }, Case { 2000, true, 5 }, Case { 2000, false, 3 },
                          Case { 100, false, 1 }, Case { 0, true, 1 }, Case { -40, false, 1 } })
    {
        SCOPED_TRACE (juce::String (c.width) + (c.chain ? " chain" : " other"));
        EXPECT_EQ (ControlDeck::columnsFor (c.width, c.chain), c.columns);
        if (c.width <= 0)
            continue;

        // Laid out: the first c buttons share a line, the next one opens a new line at the left.
        Deck d (c.width, c.chain);
        d.addButtons (c.columns + 1);
        d.deck.layoutRows();
        for (int i = 1; i < c.columns; ++i)
        {
            EXPECT_EQ (d.control ((size_t) i).getY(), d.control (0).getY());
            EXPECT_GT (d.control ((size_t) i).getX(), d.control ((size_t) i - 1).getRight());
        }
        EXPECT_EQ (d.control ((size_t) c.columns).getX(), 14);
        EXPECT_GT (d.control ((size_t) c.columns).getY(), d.control (0).getBottom());
    }
}

TEST (ControlDeckGrid, CellsAreStridedByTheirWidthPlusEight)
{
    Deck d (570, true);
    d.addButtons (3);
    d.deck.layoutRows();
    const int w = (570 - 24 - 8) / 3; // 179
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (d.control ((size_t) i).getX(), 14 + i * (w + 8));
        EXPECT_EQ (d.control ((size_t) i).getWidth(), w - 12);
    }
}

TEST (ControlDeckGrid, AFullWidthRowClosesTheLineAndTheNextLineStartsEmpty)
{
    Deck d (570, true);
    d.deck.slider ("Gain", 0, 1, 0.01, "", {}, {}, false, {}, {});
    d.deck.slider ("Width", 0, 1, 0.01, "", {}, {}, false, {}, {});
    d.deck.note ([] { return juce::String ("A note across the deck"); }, 40);
    d.deck.slider ("Drive", 0, 1, 0.01, "", {}, {}, false, {}, {});
    d.deck.layoutRows();

    const auto& rows = d.deck.getRows();
    // Sliders get a 62-pixel cell in chain mode: caption 18 at y + 3, control below it.
    EXPECT_EQ (rows[0]->label->getBounds(), juce::Rectangle<int> (14, 11, 167, 18));
    EXPECT_EQ (rows[0]->control->getBounds(), juce::Rectangle<int> (14, 29, 167, 38));
    EXPECT_EQ (rows[1]->control->getX(), 14 + 187);
    // The note starts a new line after the two cells although a third column was free.
    EXPECT_EQ (rows[2]->control->getBounds(), juce::Rectangle<int> (14, 8 + 62 + 8 + 3, 570 - 16 - 12, 62 - 6));
    // The line after it starts empty: the next slider is in the first column.
    EXPECT_EQ (rows[3]->label->getBounds().getPosition(), juce::Point<int> (14, 148 + 3));
    EXPECT_EQ (d.deck.getHeight(), 148 + 62 + 8);
}

TEST (ControlDeckGrid, ChainToggleGetsA62PixelCellWithACentredButton)
{
    Deck d (570, true);
    d.deck.toggle ("Bypass", {}, {}, {}, {});
    d.deck.toggle ("Solo", {}, {}, {}, {});
    d.deck.toggle ("Link", {}, {}, {}, {});
    d.deck.heading ("Section");
    d.deck.layoutRows();

    const auto button = d.control (0);
    EXPECT_EQ (button.getHeight(), 32) << "at most 32 high";
    const int cellContentTop = 8 + 3, cellContentHeight = 62 - 6;
    EXPECT_EQ (button.getCentreY(), cellContentTop + cellContentHeight / 2);
    // The heading keeps its 30 pixels, chain mode or not.
    const auto heading = d.control (3);
    EXPECT_EQ (heading.getY(), 8 + 62 + 8 + 3);
    EXPECT_EQ (heading.getHeight(), 30 - 6);
    EXPECT_EQ (d.deck.getHeight(), 78 + 30 + 8 + 8) << "a closed line adds its gap, then the bottom margin";

    // Outside chain mode the same toggle gets a 52-pixel cell.
    Deck other (570, false);
    other.deck.toggle ("Bypass", {}, {}, {}, {});
    other.deck.layoutRows();
    EXPECT_EQ (other.deck.getHeight(), 8 + 52 + 8);
    EXPECT_EQ (other.control (0).getCentreY(), 11 + 23);
}

TEST (ControlDeckGrid, AnEmptyDeckIs16High)
{
    Deck d (400, false);
    d.deck.layoutRows();
    EXPECT_EQ (d.deck.getHeight(), 16);
    d.addButtons (2);
    d.deck.setSize (400, 100); // a resize lays the deck out and it sets its own height
    EXPECT_EQ (d.deck.getHeight(), 8 + 52 + 8 + 52 + 8 + 8) << "one column: two lines";
    d.deck.clearRows();
    EXPECT_TRUE (d.deck.getRows().empty());
    EXPECT_EQ (d.deck.getNumChildComponents(), 0) << "rows take their label and control with them";
    d.deck.layoutRows();
    EXPECT_EQ (d.deck.getHeight(), 16);
}

TEST (ControlDeckGrid, TinyDecksStackTheirRowsInsideTheirHeight)
{
    for (const int width : { 0, 5, 20 })
    {
        SCOPED_TRACE (width);
        Deck d (width, true);
        d.addButtons (2);
        d.deck.report ("Report", {}, 80);
        d.deck.layoutRows();
        int lastTop = -1;
        for (auto& row : d.deck.getRows())
        {
            EXPECT_GT (row->control->getY(), lastTop) << "one column: every row on a line of its own";
            EXPECT_LE (row->control->getBottom(), d.deck.getHeight());
            lastTop = row->control->getY();
        }
        EXPECT_EQ (d.deck.getHeight(), 8 + (62 + 8) * 2 + (80 + 8) + 8) << "two 62-pixel cells and the 80-pixel report, each line closed";
    }
}

} // namespace orvel::mastering::test::controlDeckGridTest
