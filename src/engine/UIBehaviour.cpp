#include "engine/UIBehaviour.h"

#include "core/services/Logger.h"

namespace orvel::engine
{

std::unique_ptr<juce::Component> UIBehaviour::createPluginWindow (PluginWindowState&)
{
    return {};
}

void UIBehaviour::recreatePluginWindowContentAsync (Plugin&) {}

void UIBehaviour::showWarningAlert (const juce::String& title, const juce::String& message)
{
    ORVEL_LOG_WARN ("%s: %s", title.toRawUTF8(), message.toRawUTF8());
}

void UIBehaviour::showOkCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                             const juce::String&, const juce::String&,
                                             std::function<void (bool)> callback)
{
    ORVEL_LOG_INFO ("No user interface to ask '%s: %s'; answered Cancel", title.toRawUTF8(), message.toRawUTF8());
    if (callback != nullptr)
        juce::MessageManager::callAsync ([cb = std::move (callback)] { cb (false); });
}

void UIBehaviour::showYesNoCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                                const juce::String&, const juce::String&, const juce::String&,
                                                std::function<void (int)> callback)
{
    ORVEL_LOG_INFO ("No user interface to ask '%s: %s'; answered Cancel", title.toRawUTF8(), message.toRawUTF8());
    if (callback != nullptr)
        juce::MessageManager::callAsync ([cb = std::move (callback)] { cb (0); });
}

} // namespace orvel::engine
