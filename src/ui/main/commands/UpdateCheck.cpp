/*
 * Starts an asynchronous version check and turns its result into status text and message boxes.
 * The userInitiated flag travels with the callback and decides how much is said. A version that is
 * found is kept in the object, where getAvailableVersion() reads it.
 */
#include "ui/main/commands/UpdateCheck.h"

#include "base/AppIdentity.h"
#include "base/DesktopOpen.h"
#include "core/network/UpdateChecker.h"

namespace orvel
{

UpdateCheck::UpdateCheck (Context contextToUse) : context (std::move (contextToUse))
{
}

void UpdateCheck::start (bool userInitiated)
{
    if (userInitiated)
        context.setStatusText ("Checking for updates...");

    // The result may arrive after this object is gone, so the callback holds a weak reference and
    // stops when it is empty.
    juce::WeakReference<UpdateCheck> weakThis (this);
    UpdateChecker::checkAsync ([weakThis, userInitiated] (UpdateChecker::Result result)
    {
        auto* self = weakThis.get();
        if (self == nullptr)
            return;
        // Clears the "Checking" text, which only a check asked for by the user has put there.
        if (userInitiated)
            self->context.setStatusText ({});

        auto* window = &self->context.window;
        const auto current = UpdateChecker::getCurrentVersion();
        // Errors are tested first, and a check at start-up drops them silently.
        if (result.errorMessage.isNotEmpty())
        {
            if (userInitiated)
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Check for Updates",
                                                        result.errorMessage, {}, window);
        }
        else if (result.updateAvailable)
        {
            // Set for silent checks too. A later check that fails or finds nothing newer leaves it
            // as it is.
            self->availableVersion = result.latestVersion;
            self->context.setStatusText ("Update available: Orvel " + result.latestVersion + "  -  see the Help menu");
            if (userInitiated)
                (void) juce::AlertWindow::showOkCancelBox (
                    juce::MessageBoxIconType::InfoIcon, "Update Available",
                    "Orvel " + result.latestVersion + " is available (you have " + current + ").\n\n"
                        + "You can download it from the Orvel website.",
                    "Open Download Page", "Later", window,
                    juce::ModalCallbackFunction::create ([weakThis] (int choice)
                                                         {
                                                             // The box is asynchronous, so the object is tested
                                                             // again. Choice 1 is the first button, "Open
                                                             // Download Page".
                                                             if (weakThis != nullptr && choice == 1)
                                                                 openDownloadPage();
                                                         }));
        }
        else if (userInitiated)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Check for Updates",
                                                    "You're up to date - Orvel " + current + " is the latest version.", {}, window);
        }
    });
}

void UpdateCheck::openDownloadPage()
{
    openWithDesktop (productWebAddress);
}

} // namespace orvel
