/*
 * Checks a module tile's position text and its drawing. Apart from the text and the padlock's
 * coordinates, the tests render one tile, change a single property, render it again and compare
 * pixels, so a difference can be traced to that property. Expected colours are looked up in the
 * look-and-feel and blended over what lies beneath.
 */
#include "mastering/editor/MasteringWidgetTestSupport.h"
#include "mastering/editor/ModuleTile.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::moduleTileTest
{
using orvel::test::renderComponent;

TEST (ModuleTile, PositionIsShownAsTwoDigitsFromOne)
{
    ModuleTile tile;
    struct Case { int position; const char* text; };
    for (const auto c : { Case { 0, "01" }, Case { 6, "07" }, Case { 3, "04" } })
    {
        tile.position = c.position;
        EXPECT_EQ (tile.positionText(), c.text);
    }
}

TEST (ModuleTile, ALockedTileDrawsItsPadlock)
{
    OrvelLookAndFeel lookAndFeel;
    ModuleTile tile;
    tile.setLookAndFeel (&lookAndFeel);
    tile.setSize (120, 52);
    tile.module = 3;
    tile.position = 6;

    const auto centre = tile.padlockCentre();
    // For a tile 120 wide this gives (100, 14.5). The casts below drop the fraction, so the
    // sampled pixel is (100, 15).
    EXPECT_EQ (centre, juce::Point<float> (120 - 3 - 9 - 8, 1 + 6 + 7.5f));
    const int bodyX = (int) centre.x, bodyY = (int) centre.y + 1; // well inside the 8 x 6 body

    const auto open = renderComponent (tile);
    tile.locked = true;
    const auto locked = renderComponent (tile);
    const auto secondary = lookAndFeel.findColour (OrvelLookAndFeel::secondaryTextColourId);
    // The unlocked picture supplies the backdrop, so the expected colour holds whatever the tile's
    // fill is. The next check makes sure that the padlock really changes this pixel.
    EXPECT_TRUE (orvel::test::pixelNear (locked, bodyX, bodyY, orvel::test::over (open.getPixelAt (bodyX, bodyY), secondary)));
    EXPECT_NE (locked.getPixelAt (bodyX, bodyY), open.getPixelAt (bodyX, bodyY));
    // Only the padlock changed: the far left of the first line is the same in both.
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ (locked.getPixelAt (x, bodyY), open.getPixelAt (x, bodyY)) << x;
    tile.setLookAndFeel (nullptr);
}

TEST (ModuleTile, SelectionAndStateChangeTheTile)
{
    OrvelLookAndFeel lookAndFeel;
    ModuleTile tile;
    tile.setLookAndFeel (&lookAndFeel);
    tile.setSize (120, 52);
    const auto plain = renderComponent (tile);
    const auto surface = lookAndFeel.findColour (0x2F01000);
    // The point (60, 48) lies below the name area, which ends at row 44, so it shows the fill and
    // no text. The selected tile is sampled at the same point.
    EXPECT_TRUE (orvel::test::pixelNear (plain, 60, 48, orvel::test::over (orvel::test::drawingBackground(), surface)))
        << "an unselected tile is filled with the surface colour";

    tile.setToggleState (true, juce::dontSendNotification);
    const auto selected = renderComponent (tile);
    const auto accent = lookAndFeel.findColour (juce::Slider::thumbColourId);
    EXPECT_TRUE (orvel::test::pixelNear (selected, 60, 1, orvel::test::over (orvel::test::drawingBackground(), accent), 40))
        << "the selected tile has an accent outline";
    const auto toggleFill = lookAndFeel.findColour (0x2F01002);
    EXPECT_TRUE (orvel::test::pixelNear (selected, 60, 48, orvel::test::over (orvel::test::drawingBackground(), toggleFill)));

    // An off module says OFF instead of ON and dims its name; unknown indices still draw.
    tile.setToggleState (false, juce::dontSendNotification);
    // Rendered after the selection is cleared, so this picture and the next differ only in the on
    // flag.
    const auto onTile = renderComponent (tile);
    tile.on = false;
    const auto offTile = renderComponent (tile);
    // Stops at the first unequal pixel. The three areas passed in do not overlap, so a change in
    // the state word cannot count as one in the position beside it.
    auto differs = [&] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (onTile.getPixelAt (x, y) != offTile.getPixelAt (x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE (differs ({ 32, 7, 40, 15 })) << "the state word";
    EXPECT_TRUE (differs ({ 12, 22, 90, 23 })) << "the name";
    EXPECT_FALSE (differs ({ 12, 7, 18, 15 })) << "the position";
    tile.module = 42;
    // The text is still position plus one: -3 gives -2. The render below has no expectation and
    // only has to finish with both indices out of range.
    tile.position = -3;
    EXPECT_EQ (tile.positionText(), "-2");
    renderComponent (tile);
    tile.setLookAndFeel (nullptr);
}

} // namespace orvel::mastering::test::moduleTileTest
