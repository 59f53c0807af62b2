/*
 * Tells the user what a load could not restore, or that the list of scanned plug-ins is
 * unreadable, and offers a scan. Both reports set the status text first and then share
 * offerPluginScan(), which sends the question to the context's own function if there is one and
 * otherwise to an alert box. The answer may come much later, so it holds this object only weakly.
 */
#include "ui/main/session/UnrestoredReport.h"

#include "base/Logger.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "core/project/UnrestoredNodes.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/framework/OneModalAtATime.h"
#include "ui/main/session/StatusLine.h"

namespace orvel
{

UnrestoredReport::UnrestoredReport (Context contextToUse) : context (std::move (contextToUse))
{
}

// The project must exist, while the canvas may be null. Nodes unrestored for other reasons appear
// in the status and the log, but only plug-ins that were not found lead to the question.
void UnrestoredReport::reportUnrestoredNodes (const juce::String& statusText)
{
    const auto unrestored = findUnrestoredNodes (*context.project);
    const auto summary = summariseUnrestored (unrestored);
    // Assigned on every call, so a load that restores everything also clears the report of the one
    // before.
    unrestoredReport = summary.isEmpty() ? juce::String() : statusText + "  -  " + summary;
    context.status.setText (summary.isEmpty() ? statusText : unrestoredReport);
    if (summary.isNotEmpty())
        ORVEL_LOG_WARN ("%s: %s", statusText.toRawUTF8(), summary.toRawUTF8());

    // The boxes say it at once, not at their next look.
    if (context.canvas != nullptr)
        for (const auto& box : context.canvas->getNodeBoxes())
            box->refreshMissingMark();

    juce::StringArray notFound;
    juce::String format;
    for (const auto& node : unrestored)
        if (node.reason == UnrestoredNode::Reason::pluginNotFound)
        {
            // Two nodes that miss the same plug-in name it once in the question.
            notFound.addIfNotAlreadyThere (node.missing);
            // The first format that is not empty goes to the scan; it stays empty if no such node
            // names one.
            if (format.isEmpty())
                format = node.format;
        }
    if (notFound.isEmpty())
        return;

    offerPluginScan ("These plug-ins of the project are not in the list of scanned plug-ins: " + notFound.joinIntoString (", ")
                         + ". Their nodes are marked on the canvas and stay silent until the plug-ins are found.\n\n"
                         + "Scan for plug-ins now?",
                     format);
}

void UnrestoredReport::reportUnreadablePluginList()
{
    // Needs the engine host to exist. Any other load result, not just a successful one, passes
    // without a message.
    if (context.engineHost->getKnownPluginListResult() != KnownPluginStore::LoadResult::unreadable)
        return;
    context.status.setText ("The list of scanned plug-ins could not be read  -  scan for plug-ins again");
    offerPluginScan ("The list of scanned plug-ins could not be read. Instruments and effects scanned before are not "
                     "listed, and projects that use them stay silent, until they are scanned again.\n\nScan for plug-ins now?",
                     {});
}

void UnrestoredReport::offerPluginScan (const juce::String& message, const juce::String& format)
{
    juce::WeakReference<UnrestoredReport> safeThis (this);
    // Captures the format by value, since the parameter is a reference that may be gone when the
    // answer comes. A refusal does nothing.
    auto answer = [safeThis, format] (bool scan)
    {
        if (auto* self = safeThis.get(); self != nullptr && scan)
            self->context.scanForPlugins (format);
    };
    if (context.askToScanForPlugins != nullptr)
    {
        context.askToScanForPlugins (message, answer);
        return;
    }
    // Components made by tests ask nothing unless the test answers itself.
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;
    // The message and the answer are copied into the function because it may run after this method
    // has returned, and the object is checked again before the box is made. "Scan for Plugins" is
    // the first button and gives 1; "Not Now" gives 0, which counts as a refusal.
    OneModalAtATime::run (context.window, [safeThis, message, answer]
    {
        if (auto* self = safeThis.get())
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::WarningIcon)
                                              .withTitle ("Scan for Plug-ins?")
                                              .withMessage (message)
                                              .withButton ("Scan for Plugins")
                                              .withButton ("Not Now")
                                              .withAssociatedComponent (&self->context.window),
                                          [answer] (int result) { answer (result == 1); });
    });
}

} // namespace orvel
