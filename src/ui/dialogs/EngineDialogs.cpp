#include "ui/dialogs/EngineDialogs.h"

#include "engine/Engine.h"
#include "engine/PropertyStorage.h"
#include "engine/devices/DeviceManager.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/PluginManager.h"
#include "ui/dialogs/AudioSettingsContent.h"
#include "ui/dialogs/UIScale.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace orvel
{

namespace
{
// Both dialogs take their ground from the default look-and-feel's window background.
juce::Colour engineDialogGroundColour()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}
} // namespace

EngineDialogs::EngineDialogs (engine::Engine& e) : engine (e) {}

EngineDialogs::~EngineDialogs()
{
    closeAll();
}

void EngineDialogs::closeAll()
{
    auto open = std::move (dialogs);
    dialogs.clear();
    for (auto& dialog : open)
        delete dialog.getComponent();
}

int EngineDialogs::getNumOpenDialogs() const
{
    return (int) std::count_if (dialogs.begin(), dialogs.end(), [] (const auto& d) { return d != nullptr; });
}

juce::DialogWindow* EngineDialogs::launch (juce::DialogWindow::LaunchOptions& options,
                                           std::unique_ptr<juce::Component> content)
{
    // Opened from no component: the application-wide scale applies and the dialog is centred
    // on the main screen.
    options.content.setOwned (wrapForUIScale (std::move (content), getUIScale (nullptr)).release());
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;

    dialogs.erase (std::remove_if (dialogs.begin(), dialogs.end(), [] (const auto& d) { return d == nullptr; }),
                   dialogs.end());

    auto* window = options.launchAsync();
    dialogs.emplace_back (window);
    return window;
}

juce::DialogWindow* EngineDialogs::showAudioSettings()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = engineDialogGroundColour();
    options.useBottomRightCornerResizer = false;

    return launch (options, std::make_unique<AudioSettingsContent> (engine.getDeviceManager().getAudioDeviceManager(),
                                                                    engineDialogGroundColour()));
}

juce::DialogWindow* EngineDialogs::showPluginList()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Plugins";
    options.dialogBackgroundColour = engineDialogGroundColour();
    options.useBottomRightCornerResizer = true;

    auto& plugins = engine.getPluginManager();
    auto list = std::make_unique<juce::PluginListComponent> (
        plugins.pluginFormatManager, plugins.knownPluginList,
        engine.getTemporaryFileManager().getTempFile (deadMansPedalFileName),
        &engine.getPropertyStorage().getPropertiesFile(), true);
    // Files are scanned on a thread of the list's own: the dialog stays responsive, and the
    // out-of-process scanner notices a lost worker at once.
    list->setNumberOfThreadsForScanning (1);
    list->setSize (800, 600);
    return launch (options, std::move (list));
}

std::unique_ptr<EngineDialogsHost> EngineUi::createDialogs (engine::Engine& engine)
{
    return std::make_unique<EngineDialogs> (engine);
}

} // namespace orvel
