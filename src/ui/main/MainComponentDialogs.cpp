#include "ui/main/MainComponent.h"

#include "core/project/OrvelProject.h"
#include "core/project/UnrestoredNodes.h"
#include "base/AppIdentity.h"
#include "base/CrashHandler.h"
#include "core/host/OrvelEngine.h"
#include "base/DelayedCall.h"
#include "base/DesktopOpen.h"
#include "base/Logger.h"
#include "ui/dialogs/AboutContent.h"
#include "ui/dialogs/BuiltInManual.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/framework/OneModalAtATime.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "base/FactoryResources.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

namespace orvel
{

juce::DialogWindow* MainComponent::showWelcomeDialog()
{
    juce::StringArray names;
    for (const auto& item : resources::getFactoryItems ((int) FactoryContentKind::demoProjects))
        names.add (OrvelMenuModel::spacedDemoName (item.name));

    auto dialog = std::make_unique<WelcomeDialog> (names);
    juce::Component::SafePointer<MainComponent> safeThis (this);
    dialog->onOpenDemo = [safeThis] (int index)
    {
        // After the dialog has closed.
        juce::MessageManager::callAsync ([safeThis, index]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->loadDemoProject (index);
                                         });
    };
    dialog->onStartEmpty = [] {};   // the default project is already open
    dialog->onShowOnStartupChanged = [safeThis] (bool showOnStartup)
    {
        if (safeThis == nullptr)
            return;
        safeThis->welcomeShown = ! showOnStartup;
        safeThis->saveUserPreferences();
    };
    return launchScaledDialog (*this, "Welcome", OrvelLookAndFeel::getBackgroundColour(), std::move (dialog), false);
}

} // namespace orvel
