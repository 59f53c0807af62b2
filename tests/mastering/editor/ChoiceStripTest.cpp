/*
 * Checks a strip of buttons that is filled from a list of texts and a marked index. The first test
 * pins the geometry by bounds and by rendered pixels, the second shows which updates keep the
 * existing buttons and which replace them, and the third clicks in a real window to see the index
 * reach the callback.
 */
#include "mastering/editor/ChoiceStrip.h"
#include "mastering/editor/MasteringWidgetTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::choiceStripTest
{
using orvel::test::drawingBackground;
using orvel::test::renderComponent;

TEST (ChoiceStrip, ThreeButtonsInAHundredPixelsKeepTheRemainderEmpty)
{
    OrvelLookAndFeel lookAndFeel;
    ChoiceStrip strip;
    strip.setLookAndFeel (&lookAndFeel);
    strip.setSize (100, 30);
    strip.update ({ "Off", "Mid", "Side" }, 0);

    ASSERT_EQ (strip.getNumButtons(), 3);
    // 100 / 3 gives each button a 33-pixel cell, and a 3-pixel margin on either side leaves 27:
    // the cells start at 0, 33 and 66, and 3 * 33 = 99 leaves pixel 99 over.
    const int xs[] = { 3, 36, 69 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (strip.getButton (i)->getBounds(), juce::Rectangle<int> (xs[i], 1, 27, 28));
        EXPECT_EQ (strip.getButton (i)->drawingRole(), 6);
        EXPECT_EQ (strip.getButton (i)->getToggleState(), i == 0);
    }

    const auto image = renderComponent (strip);
    for (int y = 0; y < 30; ++y)
    {
        EXPECT_EQ (image.getPixelAt (99, y), drawingBackground()) << "the last pixel stays empty, row " << y;
        EXPECT_EQ (image.getPixelAt (1, y), drawingBackground()) << "the gap before the first button, row " << y;
    }
    EXPECT_NE (image.getPixelAt (16, 15), drawingBackground()) << "the marked button is filled";
    strip.setLookAndFeel (nullptr);
}

TEST (ChoiceStrip, ButtonsAreRemadeOnlyWhenTheItemsChange)
{
    ChoiceStrip strip;
    strip.setSize (300, 30);
    strip.update ({ "A", "B" }, 1);
    // Kept as a plain pointer so that its identity can be compared; it must not be used once the
    // texts change, because the buttons are then replaced.
    auto* first = strip.getButton (0);
    strip.update ({ "A", "B" }, 0);
    EXPECT_EQ (strip.getButton (0), first) << "the same texts keep the buttons";
    EXPECT_TRUE (first->getToggleState());
    EXPECT_FALSE (strip.getButton (1)->getToggleState());

    strip.update ({ "A", "C" }, 5);
    ASSERT_EQ (strip.getNumButtons(), 2);
    EXPECT_EQ (strip.getButton (1)->getButtonText(), "C");
    EXPECT_FALSE (strip.getButton (0)->getToggleState()) << "an index outside the list marks none";
    EXPECT_FALSE (strip.getButton (1)->getToggleState());
    EXPECT_EQ (strip.getNumChildComponents(), 2) << "the old buttons left the strip";

    strip.update ({}, 0);
    EXPECT_EQ (strip.getNumButtons(), 0);
    EXPECT_EQ (strip.getNumChildComponents(), 0);
    strip.setSize (0, 0); // an empty strip lays out without buttons
}

TEST (ChoiceStrip, ClicksReportTheIndexWhenSomeoneListens)
{
    ASSERT_TRUE (orvel::test::displayAvailable());
    WidgetWindow window;
    ChoiceStrip strip;
    window.window.addAndMakeVisible (strip);
    strip.setBounds (10, 10, 300, 30);
    strip.update ({ "128", "192", "256", "320" }, 3);
    window.show();

    // The callback is still empty here, and this click must not show up later either: only the
    // second one is recorded.
    ASSERT_TRUE (orvel::test::clickComponent (*strip.getButton (1))) << "without onChoose the click is ignored";
    std::vector<int> chosen;
    strip.onChoose = [&] (int i) { chosen.push_back (i); };
    ASSERT_TRUE (orvel::test::clickComponent (*strip.getButton (2)));
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen[0], 2);
}

} // namespace orvel::mastering::test::choiceStripTest
