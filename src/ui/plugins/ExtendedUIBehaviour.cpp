/*
 * Answers the engine's requests for user interface: it builds and refreshes plug-in windows and
 * shows alerts as asynchronous JUCE boxes. The question boxes share one options builder and return
 * at once, with the answer arriving later through the callback. The factory at the end hands the
 * engine this behaviour as its base type.
 */
#include "ui/plugins/ExtendedUIBehaviour.h"

#include "core/seams/EngineUiHost.h"
#include "engine/plugins/Plugin.h"
#include "ui/plugins/PluginWindow.h"

namespace orvel
{

namespace
{
// Buttons appear in list order, and that order decides the result number the callbacks receive, so
// reordering a list changes what an answer means. An empty text takes its fallback: { "", "OK" }
// shows "OK".
juce::MessageBoxOptions questionBoxOptions (const juce::String& title, const juce::String& message,
                                            std::initializer_list<std::pair<juce::String, const char*>> buttons)
{
    auto options = juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::NoIcon).withTitle (title).withMessage (message);
    for (const auto& [text, fallback] : buttons)
        options = options.withButton (text.isNotEmpty() ? text : juce::String (fallback));
    return options.withAssociatedComponent (juce::TopLevelWindow::getActiveTopLevelWindow());
}
} // namespace

std::unique_ptr<juce::Component> ExtendedUIBehaviour::createPluginWindow (engine::PluginWindowState& state)
{
    // Only a plug-in's window state leads to a plug-in; any other kind gets a null pointer,
    // meaning no window.
    if (auto* pluginState = dynamic_cast<engine::Plugin::WindowState*> (&state))
        return PluginWindow::create (pluginState->plugin);
    return {};
}

void ExtendedUIBehaviour::recreatePluginWindowContentAsync (engine::Plugin& plugin)
{
    // The cast is null both when no window is open and when it is of another class; both cases go
    // to the engine's default handling.
    if (auto* window = dynamic_cast<PluginWindow*> (plugin.windowState->pluginWindow.get()))
    {
        window->recreateEditorAsync();
        return;
    }
    engine::UIBehaviour::recreatePluginWindowContentAsync (plugin);
}

void ExtendedUIBehaviour::showWarningAlert (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message, {},
                                            juce::TopLevelWindow::getActiveTopLevelWindow(), nullptr);
}

void ExtendedUIBehaviour::showOkCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                                     const juce::String& okText, const juce::String& cancelText,
                                                     std::function<void (bool)> callback)
{
    juce::AlertWindow::showAsync (questionBoxOptions (title, message, { { okText, "OK" }, { cancelText, "Cancel" } }),
                                  [cb = std::move (callback)] (int result)
                                  {
                                      // Calling an empty std::function would throw, hence the
                                      // check. The first button gives 1, so OK becomes true and
                                      // any other result false.
                                      if (cb != nullptr)
                                          cb (result == 1);
                                  });
}

void ExtendedUIBehaviour::showYesNoCancelAlertBoxAsync (const juce::String& title, const juce::String& message,
                                                        const juce::String& yesText, const juce::String& noText,
                                                        const juce::String& cancelText, std::function<void (int)> callback)
{
    juce::AlertWindow::showAsync (
        questionBoxOptions (title, message, { { yesText, "Yes" }, { noText, "No" }, { cancelText, "Cancel" } }),
        [cb = std::move (callback)] (int result)
        {
            // The number is passed on unchanged: by JUCE's numbering for three buttons, 1 is Yes,
            // 2 is No and 0 is Cancel.
            if (cb != nullptr)
                cb (result);
        });
}

std::unique_ptr<engine::UIBehaviour> EngineUi::createUIBehaviour()
{
    return std::make_unique<ExtendedUIBehaviour>();
}

} // namespace orvel
