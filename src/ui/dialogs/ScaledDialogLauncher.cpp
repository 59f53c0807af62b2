/*
 * Wraps the content for the UI scale, launches a window around it, then attaches the reset
 * listener and registers the window with a DialogOwner if one is found.
 */
#include "ui/dialogs/ScaledDialogLauncher.h"

#include "ui/dialogs/UIScale.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/main/commands/DialogOwner.h"

namespace orvel
{

juce::DialogWindow* launchScaledDialog (juce::Component& openedFrom, const juce::String& title, juce::Colour background,
                                        std::unique_ptr<juce::Component> content, bool resizable, bool escapeCloses)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.componentToCentreAround = &openedFrom;
    options.escapeKeyTriggersCloseButton = escapeCloses;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;
    // Ownership moves from the unique_ptr to the launch options, and from there to the window.
    options.content.setOwned (wrapForUIScale (std::move (content), getUIScale (&openedFrom)).release());

    auto* window = options.launchAsync();
    if (window != nullptr)
        CmdClickResetListener::attachTo (*window);
    // Without an owner the dialog still opens, just untracked.
    if (auto* owner = DialogOwner::findFor (&openedFrom))
        owner->trackDialog (window);
    return window;
}

} // namespace orvel
