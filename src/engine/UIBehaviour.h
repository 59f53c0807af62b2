#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel::engine
{

class Plugin;
class PluginWindowState;

/** Hooks through which the engine asks the host for windows and answers. The defaults are
    harmless for a host without a user interface: no windows, warnings go to the log and
    questions are answered "cancel" asynchronously. Message thread only. */
class UIBehaviour
{
public:
    UIBehaviour() = default;
    virtual ~UIBehaviour() = default;

    /** A window for a plug-in's editor, or none. */
    virtual std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState&);

    /** Rebuilds the content of a plug-in's open window, e.g. when a hosted plug-in asks for a new editor. */
    virtual void recreatePluginWindowContentAsync (Plugin&);

    virtual void showWarningAlert (const juce::String& title, const juce::String& message);

    virtual void showOkCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                            const juce::String& okText, const juce::String& cancelText,
                                            std::function<void (bool ok)> callback);

    /** The callback receives 1 for yes, 2 for no and 0 for cancel. */
    virtual void showYesNoCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                               const juce::String& yesText, const juce::String& noText,
                                               const juce::String& cancelText,
                                               std::function<void (int result)> callback);

private:
    JUCE_DECLARE_NON_COPYABLE (UIBehaviour)
};

} // namespace orvel::engine
