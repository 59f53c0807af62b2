/*
 * Checks how a toolbar shares its width among buttons, separators and an overflow button, using
 * exact pixel positions. Entries go in first, then layOut returns a layout for a given width and
 * height, while setBounds applies one to the real child buttons. Buttons that the height leaves no
 * row for appear in the overflow list, from which the popup menu is built, and a chosen menu id
 * leads back to the hidden button. The expected numbers rest on rows 28 high with 6 between them
 * and 4 between neighbouring buttons.
 */
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/widgets/EditorToolbar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::editorToolbarTest
{

using Bounds = std::optional<juce::Rectangle<int>>;

TEST (EditorToolbar, NarrowToolbarMovesWhatDoesNotFitIntoTheOverflowMenu)
{
    EditorToolbar toolbar;
    int clicks[3] {};
    for (int i = 0; i < 3; ++i)
        toolbar.addButton ("B" + juce::String (i), "tip", [&clicks, i] { ++clicks[i]; }, 60);

    // In a single row the buttons would span 0-60, 64-124 and 128-188, so at 150 only the third
    // fails to fit. This result does not yet set aside room for the overflow button.
    const auto firstPass = toolbar.layOut (150, 28);
    EXPECT_TRUE (firstPass.overflowed);
    EXPECT_EQ (firstPass.entryBounds[1], Bounds (juce::Rectangle<int> (64, 0, 60, 28)));
    EXPECT_FALSE (firstPass.entryBounds[2].has_value());

    toolbar.setBounds (0, 0, 150, 28); // the second pass at 118 keeps only the first button
    EXPECT_EQ (toolbar.getOverflowList(), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE (toolbar.getOverflowButton().isVisible());
    // The overflow button is 28 wide and sits flush right: 150 - 28 = 122. With the gap of 4 it
    // leaves 118, and the second button ends at 124, so that one is hidden too.
    EXPECT_EQ (toolbar.getOverflowButton().getBounds(), juce::Rectangle<int> (122, 0, 28, 28));

    // Two rows need 28 + 6 + 28 = 62.
    toolbar.setBounds (0, 0, 150, 62); // tall enough: the third button wraps instead
    EXPECT_TRUE (toolbar.getOverflowList().empty());
    EXPECT_FALSE (toolbar.getOverflowButton().isVisible());
    const auto tall = toolbar.layOut (150, 62);
    EXPECT_FALSE (tall.overflowed);
    EXPECT_EQ (tall.rows, 2);
    EXPECT_EQ (tall.entryBounds[2], Bounds (juce::Rectangle<int> (0, 34, 60, 28)));

    toolbar.setBounds (0, 0, 150, 61); // one pixel short of a second row
    EXPECT_EQ (toolbar.getOverflowList(), (std::vector<int> { 1, 2 }));
}

TEST (EditorToolbar, OverflowMenuListsHiddenButtonsAndClicksThem)
{
    EditorToolbar toolbar;
    int clicks[3] {};
    juce::TextButton* made[3] {};
    for (int i = 0; i < 3; ++i)
        made[i] = toolbar.addButton ("Action " + juce::String (i), "tip", [&clicks, i] { ++clicks[i]; }, 60);
    // The menu has to mirror a button's enabled and toggle state, so both are changed from their
    // defaults before it is built.
    made[1]->setEnabled (false);
    made[2]->setClickingTogglesState (true);
    made[2]->setToggleState (true, juce::dontSendNotification);
    toolbar.setBounds (0, 0, 150, 28);

    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };
    std::vector<Item> items;
    const auto menu = toolbar.buildOverflowMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked });
    // Stops the test here on a wrong count, since the lines below index into the vector.
    ASSERT_EQ (items.size(), 2u);
    // Ids are the entry index plus one, because a popup menu reports 0 when it is dismissed
    // without a choice. Entry 1 thus has id 2.
    EXPECT_EQ (items[0].id, 2);
    EXPECT_EQ (items[0].text, "Action 1");
    EXPECT_FALSE (items[0].enabled);
    EXPECT_EQ (items[1].id, 3);
    EXPECT_TRUE (items[1].enabled);
    EXPECT_TRUE (items[1].ticked);

    toolbar.overflowItemChosen (3);
    toolbar.overflowItemChosen (99); // no such entry
    toolbar.overflowItemChosen (0);
    // The click arrives through the message queue, so the counters are read only after messages
    // have been pumped.
    pumpUiMessages (20);
    EXPECT_EQ (clicks[2], 1) << "the hidden button was clicked as if pressed";
    EXPECT_FALSE (made[2]->getToggleState()) << "and toggled as a click toggles it";
    EXPECT_EQ (clicks[0], 0);
}

TEST (EditorToolbar, SeparatorsNeverStartARow)
{
    EditorToolbar toolbar;
    toolbar.addSeparator(); // first item: dropped
    toolbar.addButton ("A", {}, {}, 60);
    toolbar.addSeparator(); // between A and B: kept
    toolbar.addButton ("B", {}, {}, 40);
    toolbar.addSeparator(); // at the end of a full row: dropped
    toolbar.addButton ("C", {}, {}, 60);

    // With a height of -1 the rows are not capped, so C wraps instead of overflowing.
    const auto layout = toolbar.layOut (130, -1);
    // Separators take up indices in entryBounds as well: A, B and C are entries 1, 3 and 5.
    EXPECT_FALSE (layout.entryBounds[0].has_value());
    ASSERT_EQ (layout.separators.size(), 1u);
    // A ends at 60, the line stands at 70 and B starts 6 after it, at 70 + 1 + 6 = 77. Its height
    // of 16 is centred in the row: (28 - 16) / 2 = 6.
    EXPECT_EQ (layout.separators[0], juce::Rectangle<int> (70, 6, 1, 16));
    EXPECT_EQ (layout.entryBounds[3], Bounds (juce::Rectangle<int> (77, 0, 40, 28)));
    EXPECT_FALSE (layout.entryBounds[4].has_value());
    EXPECT_EQ (layout.entryBounds[5], Bounds (juce::Rectangle<int> (0, 34, 60, 28)));
    EXPECT_EQ (layout.rows, 2);

    toolbar.setBounds (0, 0, 130, 62);
    const auto image = renderComponent (toolbar);
    EXPECT_TRUE (pixelNear (image, 70, 14, over (drawingBackground(), ThemePalette::getHairlineColour())));
    // The neighbouring column must stay pure background, which shows that the line is one sharp
    // pixel wide.
    EXPECT_TRUE (pixelNear (image, 69, 14, drawingBackground()));
}

TEST (EditorToolbar, PreferredHeightCountsRowsAtAWidthOfAtLeastEighty)
{
    EditorToolbar toolbar;
    EXPECT_EQ (toolbar.getPreferredHeight (300), 28);
    toolbar.addButton ("A", {}, {}, 60);
    toolbar.addButton ("B", {}, {}, 60);
    EXPECT_EQ (toolbar.getPreferredHeight (200), 28);
    EXPECT_EQ (toolbar.getPreferredHeight (80), 62);
    EXPECT_EQ (toolbar.getPreferredHeight (50), 62) << "measured at 80, where the second button wraps";
    toolbar.addButton ("C", {}, {}, 60);
    // Each further row adds 34: 28, 62, 96.
    EXPECT_EQ (toolbar.getPreferredHeight (80), 96);
}

TEST (EditorToolbar, MeasuredWidthsFollowTheText)
{
    EditorToolbar toolbar;
    auto* randomize = toolbar.addRandomizeButton ([] {}, "Shuffle everything");
    // A width of 0 asks for the width to be measured from the text.
    auto* empty = toolbar.addButton ("", {}, {}, 0);
    toolbar.setBounds (0, 0, 400, 28);

    EXPECT_EQ (randomize->getButtonText(), "Randomize");
    EXPECT_EQ (randomize->getTooltip(), "Shuffle everything");
    EXPECT_EQ (randomize->getTitle(), "Randomize");
    const int textWidth = (int) std::ceil (measureText (OrvelLookAndFeel::getFont (2, 12.0f), "Randomize").getWidth());
    // Makes sure the next check exercises the measured width and not the minimum: 12 + 16 is
    // already 28.
    EXPECT_GT (textWidth, 13);
    EXPECT_EQ (randomize->getWidth(), textWidth + 16);
    EXPECT_EQ (empty->getWidth(), 28) << "a text under 13 pixels gets the minimum width";
    EXPECT_EQ (empty->getX(), randomize->getRight() + 4);

    EXPECT_EQ (toolbar.getOverflowButton().getTooltip(), "More editor actions");
    EXPECT_EQ (toolbar.getOverflowButton().getTitle(), "More editor actions");
    EXPECT_EQ ((int) toolbar.getOverflowButton().getProperties()[buttonRolePropertyId()], (int) ButtonRole::subtle);
}

} // namespace orvel::test::editorToolbarTest
