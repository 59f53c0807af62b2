#pragma once

#include "core/seams/EngineUiHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{
namespace engine
{
class Engine;
}

/** The engine host's two dialogs, "Audio Settings" (the device selector, modal) and "Plugins"
    (the plug-in list, a window of its own that does not block the rest), opened asynchronously,
    centred on the main screen at the application-wide UI scale. They refer to the engine's device manager and plug-in list, so this object keeps
    track of them and closes any that are still open when it is destroyed, before the engine
    goes. Message thread only. */
class EngineDialogs : public EngineDialogsHost
{
public:
    static constexpr const char* deadMansPedalFileName = "PluginScanDeadMansPedal";

    explicit EngineDialogs (engine::Engine&);
    ~EngineDialogs() override;

    /** Open a dialog and return at once; the dialog deletes itself with its content when it
        is dismissed. The window is returned while it exists (tests look into it). */
    juce::DialogWindow* showAudioSettings() override;
    juce::DialogWindow* showPluginList (const juce::String& formatToScan = {}) override;

    /** The plug-in list a "Plugins" window shows. */
    static juce::PluginListComponent* findPluginList (juce::DialogWindow&);

    /** Closes every dialog still open. */
    void closeAll();

    int getNumOpenDialogs() const;

private:
    juce::DialogWindow* launch (juce::DialogWindow::LaunchOptions&, std::unique_ptr<juce::Component> content, bool modal = true);
    void startScan (juce::DialogWindow&, const juce::String& formatName);

    engine::Engine& engine;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> dialogs;

    JUCE_DECLARE_NON_COPYABLE (EngineDialogs)
};

} // namespace orvel
