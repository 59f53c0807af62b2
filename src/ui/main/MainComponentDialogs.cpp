/*
 * Tells and asks the user things beside the normal editing: offers made shortly after start,
 * reports on nodes or a plug-in list that could not be restored, and the About, project details,
 * manual and log folder commands. Both reports end in offerPluginScan(), which puts one question
 * and on a yes goes on to scanForPlugins(). Answers and delayed calls can arrive after the
 * component has gone, so they hold a SafePointer and test it before touching a member. What
 * reportUnrestoredNodes() finds stays in unrestoredReport, which timerCallback() reads when audio
 * fails to start as well.
 */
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
#include "ui/framework/OneModalAtATime.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "base/FactoryResources.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

namespace orvel
{

void MainComponent::scheduleStartupOffers()
{
    // The flag governs both delayed calls below: a component built while it is false schedules
    // neither.
    if (! scheduleStartupOffersOnConstruction)
        return;
    juce::Component::SafePointer<MainComponent> safeThis (this);
    // The pointer is tested twice, when the delay ends and again when the offer is run, since the
    // two need not be the same moment.
    DelayedCall::start (crashReportOfferDelayMs, [safeThis]
    {
        // Not over a question the start-up is still asking.
        if (auto* self = safeThis.getComponent())
            OneModalAtATime::run (*self, [safeThis] { if (auto* me = safeThis.getComponent()) me->offerToSendCrashReport(); });
    });
    // The setting is read as the call is scheduled, not when the delay ends.
    if (getCheckForUpdatesOnLaunch())
        DelayedCall::start (updateCheckDelayMs, [safeThis]
        {
            if (auto* self = safeThis.getComponent())
                self->startUpdateCheck (false);
        });
}

//==============================================================================
void MainComponent::reportUnrestoredNodes (const juce::String& statusText)
{
    const auto unrestored = findUnrestoredNodes (*project);
    const auto summary = summariseUnrestored (unrestored);
    // An empty summary also clears the report of an earlier load. Otherwise the field and the
    // status line get the very same text, because timerCallback() compares the two to decide
    // whether the report is still showing and must be kept beside an audio error.
    unrestoredReport = summary.isEmpty() ? juce::String() : statusText + "  -  " + summary;
    setStatusText (summary.isEmpty() ? statusText : unrestoredReport);
    if (summary.isNotEmpty())
        ORVEL_LOG_WARN ("%s: %s", statusText.toRawUTF8(), summary.toRawUTF8());

    // The boxes say it at once, not at their next look.
    if (canvas != nullptr)
        for (const auto& box : canvas->getNodeBoxes())
            box->refreshMissingMark();

    juce::StringArray notFound;
    // The first non-empty format among the missing plug-ins is the one handed to the scan. With
    // missing A of format X, A again, then B of format Y, the message names "A, B" and the format
    // is X.
    juce::String format;
    for (const auto& node : unrestored)
        if (node.reason == UnrestoredNode::Reason::pluginNotFound)
        {
            notFound.addIfNotAlreadyThere (node.missing);
            if (format.isEmpty())
                format = node.format;
        }
    // Nodes that were not restored for another reason have been reported in the status line above
    // and bring no offer to scan.
    if (notFound.isEmpty())
        return;

    offerPluginScan ("These plug-ins of the project are not in the list of scanned plug-ins: " + notFound.joinIntoString (", ")
                         + ". Their nodes are marked on the canvas and stay silent until the plug-ins are found.\n\n"
                         + "Scan for plug-ins now?",
                     format);
}

void MainComponent::reportUnreadablePluginList()
{
    if (engineHost->getKnownPluginListResult() != KnownPluginStore::LoadResult::unreadable)
        return;
    setStatusText ("The list of scanned plug-ins could not be read  -  scan for plug-ins again");
    offerPluginScan ("The list of scanned plug-ins could not be read. Instruments and effects scanned before are not "
                     "listed, and projects that use them stay silent, until they are scanned again.\n\nScan for plug-ins now?",
                     {});
}

// Settles who answers: the hook askToScanForPlugins if one is set, otherwise a dialog, and that in
// the standalone application only. The hook comes first so that it works where the dialog is held
// back. Both ways use the same callback, which scans on a yes and does nothing on a no or once the
// component is gone. An empty format is passed on as it is.
void MainComponent::offerPluginScan (const juce::String& message, const juce::String& format)
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    auto answer = [safeThis, format] (bool scan)
    {
        if (auto* self = safeThis.getComponent(); self != nullptr && scan)
            self->scanForPlugins (format);
    };
    if (askToScanForPlugins != nullptr)
    {
        askToScanForPlugins (message, answer);
        return;
    }
    // Components made by tests ask nothing unless the test answers itself.
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;
    OneModalAtATime::run (*this, [safeThis, message, answer]
    {
        // Result 1 stands for the scan button; any other result reaches the callback as a no.
        if (auto* self = safeThis.getComponent())
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::WarningIcon)
                                              .withTitle ("Scan for Plug-ins?")
                                              .withMessage (message)
                                              .withButton ("Scan for Plugins")
                                              .withButton ("Not Now")
                                              .withAssociatedComponent (self),
                                          [answer] (int result) { answer (result == 1); });
    });
}

void MainComponent::showAboutDialog()
{
    launchScaledDialog (*this, "About " + juce::String (applicationName), OrvelLookAndFeel::getSurfaceColour(),
                        std::make_unique<AboutContent>(), false);
}

void MainComponent::showProjectDetailsDialog()
{
    TextPromptOptions options;
    options.title = "Project Details";
    options.text = project->getProjectDetails();
    options.acceptText = "Save";
    options.multiLine = true;
    juce::Component::SafePointer<MainComponent> safeThis (this);
    launchTextPrompt (this, options, [safeThis] (const juce::String& text)
    {
        if (auto* self = safeThis.getComponent())
        {
            // The text goes in before the change is recorded, because the recorder takes its
            // snapshot from the project: the other way round the undo step would hold the old
            // details.
            self->project->setProjectDetails (text);
            self->markProjectModified();
        }
    });
}

void MainComponent::showDocumentation()
{
    // The web manual comes first; the built-in one is parsed and shown only when the desktop call
    // returns false. A manual that parses to no titles opens no dialog.
    if (openWithDesktop (documentationWebAddress))
        return;

    juce::StringArray titles, bodies;
    DocViewer::parseManual (getBuiltInManual(), titles, bodies);
    if (titles.isEmpty())
        return;
    launchScaledDialog (*this, juce::String (applicationName) + " Documentation", OrvelLookAndFeel::getSurfaceColour(),
                        std::make_unique<DocViewer> (titles, bodies), true);
}

void MainComponent::showLogsFolder()
{
    // The folder is created before it is opened, so that there is something to show. An existing
    // folder is left as it is, and a failure to create it is not reported here.
    const auto folder = getLogDirectory();   // where this run's logs and the crash reports' logs are
    (void) folder.createDirectory();
    openWithDesktop (folder.getFullPathName());
}

} // namespace orvel
