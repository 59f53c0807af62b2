#pragma once

#include "engine/UIBehaviour.h"

namespace orvel
{

/** The program's UI behaviour for its audio engine: every alert is an asynchronous message box
    without an icon, associated with the active top-level window, so the message thread never
    sits in a modal loop. The caller learns the answer through its callback, later, on the
    message thread. Message thread only. */
class ExtendedUIBehaviour : public engine::UIBehaviour
{
public:
    /** The program's plug-in window for a plug-in's window state; none for any other state (a
        rack's) and when the plug-in gives no window. */
    std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState&) override;

    /** Rebuilds the editor of a plug-in's open program window in place (50 ms later); any
        other window is handled as the engine does by default. */
    void recreatePluginWindowContentAsync (engine::Plugin&) override;

    /** One button with the framework's default text; no callback. */
    void showWarningAlert (const juce::String& title, const juce::String& message) override;

    /** Buttons "OK" and "Cancel" (or the given texts); the callback, when set, receives true
        exactly for the first button. Escape answers false. */
    void showOkCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                    const juce::String& okText, const juce::String& cancelText,
                                    std::function<void (bool ok)> callback) override;

    /** Buttons "Yes", "No" and "Cancel" (or the given texts); the callback, when set, receives 1,
        2 or 0 (the last button and dismissal). */
    void showYesNoCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                       const juce::String& yesText, const juce::String& noText,
                                       const juce::String& cancelText,
                                       std::function<void (int result)> callback) override;
};

} // namespace orvel
