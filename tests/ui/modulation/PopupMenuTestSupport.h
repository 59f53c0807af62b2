#pragma once

// Choosing from the popup menu that is open now, with the keys a user would press.

#include "support/OwnDisplay.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::test
{

/** Runs the message loop until the component is deleted, at most five seconds; true when it was. */
inline bool waitUntilDeleted (const juce::Component::SafePointer<juce::Component>& component)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (component != nullptr && juce::Time::getMillisecondCounter() < end)
        pumpUiMessages (5);
    return component == nullptr;
}

/** Gives a component's window the focus, as the click of a user does. An open menu closes
    itself while the application is not in front, so menu tests focus their window first, on an
    own display where other tests' windows cannot take the focus away. */
inline ::testing::AssertionResult focusWindowForMenus (juce::Component& window)
{
    if (! waitUntilMapped (window))
        return ::testing::AssertionFailure() << "the window was never mapped";
    window.toFront (true);
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! juce::Process::isForegroundProcess() && juce::Time::getMillisecondCounter() < end)
        pumpUiMessages (5);
    if (! juce::Process::isForegroundProcess())
        return ::testing::AssertionFailure() << "the window did not take the focus";
    return ::testing::AssertionSuccess();
}

/** In the open popup menu, moves down to the n-th enabled item (1: the first), triggers it with
    Return, and waits until the menu window is gone and so its answer has been delivered. False
    when no menu is open or it did not close. */
inline bool chooseInOpenMenu (int enabledItem)
{
    auto* menu = juce::Component::getCurrentlyModalComponent();
    if (menu == nullptr)
        return false;
    juce::Component::SafePointer<juce::Component> window (menu);
    for (int i = 0; i < enabledItem; ++i)
        pressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));
    pressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    return waitUntilDeleted (window);
}

} // namespace orvel::test
