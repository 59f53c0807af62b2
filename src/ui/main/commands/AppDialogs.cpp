/*
 * Opens the application's dialogs over the main window and runs the delayed offers after a start.
 * The context refers to the project pointer and the engine holder instead of copying them, so each
 * command uses what they hold at that moment, and both must be set before a command that needs
 * them. Work that finishes later goes through a weak reference to this object and does nothing
 * once it is gone.
 */
#include "ui/main/commands/AppDialogs.h"

#include "base/AppIdentity.h"
#include "base/DelayedCall.h"
#include "base/DesktopOpen.h"
#include "base/Logger.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "ui/dialogs/AboutContent.h"
#include "ui/dialogs/BuiltInManual.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/framework/OneModalAtATime.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/commands/DialogOwner.h"

namespace orvel
{

AppDialogs::AppDialogs (Context contextToUse) : context (std::move (contextToUse))
{
}

void AppDialogs::scheduleStartupOffers (bool checkForUpdates)
{
    juce::WeakReference<AppDialogs> safeThis (this);
    // The weak reference is tested twice because there are two waits: the delay itself, and the
    // time until OneModalAtATime runs the inner function. With the present delays the offer is due
    // at 1.5 s and the update check at 6 s.
    DelayedCall::start (crashReportOfferDelayMs, [safeThis]
    {
        // Not over a question the start-up is still asking.
        if (auto* self = safeThis.get())
            OneModalAtATime::run (self->context.window, [safeThis] { if (auto* me = safeThis.get()) me->context.offerToSendCrashReport(); });
    });
    if (checkForUpdates)
        DelayedCall::start (updateCheckDelayMs, [safeThis]
        {
            if (auto* self = safeThis.get())
                self->context.startUpdateCheck (false);
        });
}

void AppDialogs::showAboutDialog()
{
    launchScaledDialog (context.window, "About " + juce::String (applicationName), ThemePalette::getSurfaceColour(),
                        std::make_unique<AboutContent>(), false);
}

void AppDialogs::showProjectDetailsDialog()
{
    TextPromptOptions options;
    options.title = "Project Details";
    options.text = context.project->getProjectDetails();
    options.acceptText = "Save";
    options.multiLine = true;
    juce::WeakReference<AppDialogs> safeThis (this);
    launchTextPrompt (&context.window, options, [safeThis] (const juce::String& text)
    {
        if (auto* self = safeThis.get())
        {
            self->context.project->setProjectDetails (text);
            self->context.markProjectModified();
        }
    });
}

void AppDialogs::showDocumentation()
{
    // The built-in manual is parsed only when the desktop could not open the web address; a manual
    // that yields no titles opens no window.
    if (openWithDesktop (documentationWebAddress))
        return;

    juce::StringArray titles, bodies;
    DocViewer::parseManual (getBuiltInManual(), titles, bodies);
    if (titles.isEmpty())
        return;
    launchScaledDialog (context.window, juce::String (applicationName) + " Documentation", ThemePalette::getSurfaceColour(),
                        std::make_unique<DocViewer> (titles, bodies), true);
}

void AppDialogs::showLogsFolder()
{
    // The folder is created first so that there is something to open; the result is ignored, as an
    // existing folder is fine too.
    const auto folder = getLogDirectory();   // where this run's logs and the crash reports' logs are
    (void) folder.createDirectory();
    openWithDesktop (folder.getFullPathName());
}

void AppDialogs::showAudioSettings()
{
    context.dialogs.trackDialog (context.engineHost->showAudioSettings());
}

void AppDialogs::scanForPlugins (const juce::String& formatToScan)
{
    context.dialogs.trackDialog (context.engineHost->showPluginList (formatToScan));
}

} // namespace orvel
