#include "support/OwnDisplay.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/modulation/PopupMenuTestSupport.h"
#include "ui/widgets/HoverTooltips.h"

#include <gtest/gtest.h>


namespace orvel::test::hoverTooltipsTest
{
namespace
{

/** A window with a button that has a tip and a label that has none. */
struct TippedWindow
{
    TippedWindow()
    {
        tolerateXErrors();
        window.setBounds (200, 200, 300, 200);
        button.setTooltip ("Starts playing");
        button.setBounds (20, 20, 100, 30);
        plain.setBounds (150, 20, 100, 30);
        window.addAndMakeVisible (button);
        window.addAndMakeVisible (plain);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~TippedWindow()
    {
        window.removeFromDesktop();
    }

    /** Moves the display's pointer there too: the framework asks the display where the
        pointer is when it decides whether it is over a component. */
    static void pointAt (juce::Component& c, juce::Point<float> local)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (local).roundToInt());
        sendMouseEvent (c, local, {});
    }
    void pointAt (juce::Component& c) { pointAt (c, c.getLocalBounds().toFloat().getCentre()); }
    void pointOutside() { pointAt (window, { -40.0f, -40.0f }); }

    juce::Component window;
    juce::TextButton button { "Play" };
    juce::Label plain { {}, "Tempo" };
};

} // namespace

// The tooltip window, with its pointer-watching timers, exists while the pointer is over the
// window: made on the way in, kept while the pointer goes from one child to the next, dropped
// on the way out. While it exists, a tip still appears over the control that has one.
TEST (HoverTooltips, TheTooltipWindowLivesWhileThePointerIsOverTheWindow)
{
    // Tips show only while the program is in front: the window takes the focus, on a display
    // where other tests' windows cannot take it away.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    TippedWindow shown;
    ASSERT_TRUE (focusWindowForMenus (shown.window));
    HoverTooltips tips (shown.window, 0);
    EXPECT_EQ (tips.getWindow(), nullptr) << "nothing points at the window yet";

    shown.pointAt (shown.button);
    ASSERT_NE (tips.getWindow(), nullptr);
    EXPECT_EQ (tips.getWindow()->getParentComponent(), &shown.window);
    EXPECT_TRUE (pumpPostedMessagesUntil ([&] { return tips.getWindow()->isVisible(); }, std::chrono::seconds (10))) << "the button's tip never appeared";

    shown.pointAt (shown.plain);
    EXPECT_NE (tips.getWindow(), nullptr);

    shown.pointOutside();
    EXPECT_EQ (tips.getWindow(), nullptr);
    EXPECT_EQ (shown.window.getNumChildComponents(), 2);

    shown.pointAt (shown.plain);
    EXPECT_NE (tips.getWindow(), nullptr);
    shown.pointOutside();
}

// A pointer that rests where no tip shows leaves the window without the pointer-watching
// tooltip window; the next move over the window makes it again.
TEST (HoverTooltips, APointerRestingWithoutATipDropsTheTooltipWindowUntilItMoves)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    TippedWindow shown;
    HoverTooltips tips (shown.window, 0);

    shown.pointAt (shown.plain);
    ASSERT_NE (tips.getWindow(), nullptr);
    EXPECT_TRUE (pumpPostedMessagesUntil ([&] { return tips.getWindow() == nullptr; }, std::chrono::seconds (20)))
        << "the window stayed while the pointer rested over a label without a tip";

    shown.pointAt (shown.plain, { 10.0f, 10.0f });
    EXPECT_NE (tips.getWindow(), nullptr) << "a move makes it again";
    shown.pointOutside();
    EXPECT_EQ (tips.getWindow(), nullptr);
}

// Switched off, no tooltip window is made, wherever the pointer goes; switched on again while
// the pointer is over the window, it is made at once.
TEST (HoverTooltips, SwitchedOffThereIsNoTooltipWindow)
{
    // Whether the pointer is over the window is asked of the display's pointer, which other
    // tests' windows move on a shared display.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    TippedWindow shown;
    HoverTooltips tips (shown.window, 0);

    shown.pointAt (shown.button);
    ASSERT_NE (tips.getWindow(), nullptr);
    tips.setEnabled (false);
    EXPECT_FALSE (tips.isEnabled());
    EXPECT_EQ (tips.getWindow(), nullptr);

    shown.pointAt (shown.plain);
    shown.pointAt (shown.button);
    EXPECT_EQ (tips.getWindow(), nullptr);

    tips.setEnabled (true);
    EXPECT_TRUE (tips.isEnabled());
    EXPECT_NE (tips.getWindow(), nullptr);

    shown.pointOutside();
    EXPECT_EQ (tips.getWindow(), nullptr);
    tips.setEnabled (true);
    EXPECT_EQ (tips.getWindow(), nullptr) << "the pointer is elsewhere";
}

} // namespace orvel::test::hoverTooltipsTest
