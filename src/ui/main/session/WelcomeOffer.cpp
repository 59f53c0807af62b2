/*
 * Builds the welcome dialog, connects its answers to the context's callbacks and launches it over
 * the window. The answers that need the context hold a safe pointer to the window and are dropped
 * once it is gone.
 */
#include "ui/main/session/WelcomeOffer.h"

#include "base/FactoryResources.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <utility>

namespace orvel
{

WelcomeOffer::WelcomeOffer (Context c) : context (std::move (c)) {}

juce::DialogWindow* WelcomeOffer::show()
{
    juce::StringArray names;
    // The index the dialog reports is passed on as the demo index, so the names have to stay in
    // the order of the factory items.
    for (const auto& item : resources::getFactoryItems ((int) FactoryContentKind::demoProjects))
        names.add (OrvelMenuModel::spacedDemoName (item.name));

    auto dialog = std::make_unique<WelcomeDialog> (names);
    juce::Component::SafePointer<juce::Component> safeWindow (&context.window);
    dialog->onOpenDemo = [this, safeWindow] (int index)
    {
        // After the dialog has closed.
        juce::MessageManager::callAsync ([this, safeWindow, index]
                                         {
                                             if (safeWindow != nullptr)
                                                 context.loadDemoProject (index);
                                         });
    };
    dialog->onStartEmpty = [] {};   // the default project is already open
    dialog->onShowOnStartupChanged = [this, safeWindow] (bool showOnStartup)
    {
        if (safeWindow == nullptr)
            return;
        // The toggle is stored inverted: showing on startup means that welcomeShown is false.
        context.rememberWelcomeShown (! showOnStartup);
    };
    return launchScaledDialog (context.window, "Welcome", OrvelLookAndFeel::getBackgroundColour(), std::move (dialog), false);
}

} // namespace orvel
