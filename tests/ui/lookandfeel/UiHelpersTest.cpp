#include "ui/lookandfeel/UiHelpers.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>


namespace orvel::test::uiHelpersTest
{

using LnF = OrvelLookAndFeel;

TEST (MeasureText, EmptyIsZeroWideAndTrailingBlanksCount)
{
    const auto font = LnF::getFont (1, 14.0f);
    EXPECT_EQ (measureText (font, {}).getWidth(), 0.0f);
    const auto word = measureText (font, "Tempo");
    const auto padded = measureText (font, "Tempo  ");
    EXPECT_GT (word.getWidth(), 0.0f);
    EXPECT_GT (padded.getWidth(), word.getWidth());
    EXPECT_GT (measureText (font, "   ").getWidth(), 0.0f);
    EXPECT_NEAR (word.getX(), 0.0f, 2.0f);
    EXPECT_GT (word.getHeight(), 0.0f);
    // A longer text in the same font is wider; the same text in a bigger font too.
    EXPECT_GT (measureText (font, "Tempo drift").getWidth(), word.getWidth());
    EXPECT_GT (measureText (LnF::getFont (1, 28.0f), "Tempo").getWidth(), word.getWidth());
}

TEST (SetButtonRole, ReplacesTheRoleAndRepaints)
{
    struct PaintCounter : juce::TextButton
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
    ASSERT_TRUE (displayAvailable());
    juce::Component window;
    window.setSize (200, 100);
    PaintCounter button;
    button.setBounds (10, 10, 80, 28);
    window.addAndMakeVisible (button);
    window.addToDesktop (0);
    window.setVisible (true);
    pumpUiMessages (100);

    setButtonRole (button, ButtonRole::tab);
    EXPECT_EQ ((int) button.getProperties()[buttonRolePropertyId()], 3);
    const int before = button.paints;
    setButtonRole (button, ButtonRole::destructive);
    EXPECT_EQ ((int) button.getProperties()[buttonRolePropertyId()], 7);
    pumpUiMessages (200);
    EXPECT_GT (button.paints, before);
    window.removeFromDesktop();
}


/** Opens a menu with menuOptionsFor at a button, optionally deletes the button, then picks the
    first item with the keyboard and returns the item id the callback received. The menu window
    is made at once and the keys go straight to it, with no message handled in between: no other
    window on a shared display can take the focus and close the menu first. The callback is
    posted when the menu closes; the posted messages are handled before the result is read. */
int pickFirstItem (bool deleteTheButtonFirst, bool& actionRan)
{
    juce::Component window;
    window.setSize (300, 200);
    auto button = std::make_unique<juce::TextButton> ("Menu");
    button->setBounds (10, 10, 80, 28);
    window.addAndMakeVisible (*button);
    window.addToDesktop (0);
    window.setVisible (true);

    auto received = std::make_shared<int> (-1);
    auto ran = std::make_shared<bool> (false);
    juce::PopupMenu menu;
    menu.addItem (1, "Duplicate");
    menu.addItem (2, "Delete");
    menu.showMenuAsync (menuOptionsFor (*button), [received, ran] (int result)
    {
        *received = result;
        if (result == 1)
            *ran = true;
    });

    auto* menuWindow = findOpenMenuWindow (&window);
    EXPECT_NE (menuWindow, nullptr) << "the menu window is made when the menu is shown";
    if (menuWindow != nullptr)
    {
        // The item's id is settled here, synchronously; the callback follows asynchronously.
        if (deleteTheButtonFirst)
            button.reset();
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }
    pumpPostedMessages();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpPostedMessages();
    window.removeFromDesktop();
    actionRan = *ran;
    return *received;
}

TEST (MenuOptionsFor, AMenuWhoseComponentIsDeletedRunsNoAction)
{
    ASSERT_TRUE (displayAvailable());
    bool actionRan = false;

    // The same key presses pick the first item while the component lives...
    EXPECT_EQ (pickFirstItem (false, actionRan), 1);
    EXPECT_TRUE (actionRan);

    // ...and nothing once it has been deleted while the menu was open.
    EXPECT_EQ (pickFirstItem (true, actionRan), 0);
    EXPECT_FALSE (actionRan);
}

TEST (MenuOptionsFor, TargetsTheComponent)
{
    juce::TextButton button;
    const auto options = menuOptionsFor (button);
    EXPECT_EQ (options.getTargetComponent(), &button);
    EXPECT_FALSE (options.hasWatchedComponentBeenDeleted());
}

} // namespace orvel::test::uiHelpersTest
