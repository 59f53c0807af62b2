/*
 * Supplies the behaviour used when a host overrides nothing: no plug-in windows, alerts written to
 * the log and questions answered with cancel.
 */
#include "engine/UIBehaviour.h"

#include "base/Logger.h"
#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

std::unique_ptr<juce::Component> UIBehaviour::createPluginWindow (PluginWindowState&)
{
    return {};
}

void UIBehaviour::recreatePluginWindowContentAsync (Plugin& plugin)
{
    // Without a way to rebuild the content in place: close the window and open it again.
    auto& state = *plugin.windowState;
    if (state.pluginWindow == nullptr)
        return;
    // Read before deleteWindow(), since afterwards there is no window left to ask.
    const auto wasShowing = state.isWindowShowing();
    state.deleteWindow();
    // Reopening waits for a later turn of the message loop. The captured Ptr keeps the plug-in
    // alive until then, and the check inside leaves the window shut if it counts as explicitly
    // closed by that time.
    if (wasShowing)
        juce::MessageManager::callAsync ([ptr = Plugin::Ptr (&plugin)]
        {
            if (! ptr->windowState->wasExplicitlyClosed())
                ptr->showWindowExplicitly();
        });
}

void UIBehaviour::showWarningAlert (const juce::String& title, const juce::String& message)
{
    ORVEL_LOG_WARN ("%s: %s", title.toRawUTF8(), message.toRawUTF8());
}

void UIBehaviour::showOkCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                             const juce::String&, const juce::String&,
                                             std::function<void (bool)> callback)
{
    ORVEL_LOG_INFO ("No user interface to ask '%s: %s'; answered Cancel", title.toRawUTF8(), message.toRawUTF8());
    // Posted rather than called directly, so the caller has returned before its answer arrives, as
    // it would with a real dialog. An empty callback is allowed.
    if (callback != nullptr)
        juce::MessageManager::callAsync ([cb = std::move (callback)] { cb (false); });
}

void UIBehaviour::showYesNoCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                                const juce::String&, const juce::String&, const juce::String&,
                                                std::function<void (int)> callback)
{
    ORVEL_LOG_INFO ("No user interface to ask '%s: %s'; answered Cancel", title.toRawUTF8(), message.toRawUTF8());
    // 0 is the code for cancel here, where 1 and 2 mean yes and no.
    if (callback != nullptr)
        juce::MessageManager::callAsync ([cb = std::move (callback)] { cb (0); });
}

} // namespace orvel::engine
