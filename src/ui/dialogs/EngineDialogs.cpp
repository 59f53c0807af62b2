#include "ui/dialogs/EngineDialogs.h"

#include "engine/Engine.h"
#include "engine/PropertyStorage.h"
#include "engine/devices/DeviceManager.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/PluginManager.h"
#include "ui/dialogs/AudioSettingsContent.h"
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/main/commands/CmdClickResetListener.h"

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

/** The "Plugins" window: not modal, because the plug-in list opens modal windows of its own (the
    folders to scan, the scan's progress). With two modal windows up at once the framework's
    Linux window code stacks the newer one below the older when the focus returns to a blocked
    window, and under a window manager the folder window then lies hidden behind this one.
    Closing it (close button or Escape) deletes it with its list. */
class PluginListWindow : public juce::DialogWindow
{
public:
    PluginListWindow (juce::DialogWindow::LaunchOptions& options)
        : juce::DialogWindow (options.dialogTitle, options.dialogBackgroundColour, true, false)
    {
        setUsingNativeTitleBar (options.useNativeTitleBar);
        setContentOwned (options.content.release(), true);
        centreAroundComponent (nullptr, getWidth(), getHeight());
        setResizable (options.resizable, options.useBottomRightCornerResizer);
        // Made a desktop window once its title bar is chosen, so its native window is made once.
        addToDesktop();
    }

    void closeButtonPressed() override
    {
        setVisible (false);
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<juce::Component> (this)] { delete self.getComponent(); });
    }

    bool escapeKeyPressed() override
    {
        closeButtonPressed();
        return true;
    }
};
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
                                           std::unique_ptr<juce::Component> content, bool modal)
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

    juce::DialogWindow* window = nullptr;
    if (modal)
        window = options.launchAsync();
    else
    {
        window = new PluginListWindow (options);
        window->setVisible (true);
        window->toFront (true);
    }
    if (window != nullptr)
        CmdClickResetListener::attachTo (*window);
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

juce::DialogWindow* EngineDialogs::showPluginList (const juce::String& formatToScan)
{
    // One list at a time: asked again, the open one comes to the front.
    for (auto& dialog : dialogs)
        if (auto* open = dialog.getComponent(); open != nullptr && open->getName() == "Plugins" && open->isVisible())
        {
            open->toFront (true);
            startScan (*open, formatToScan);
            return open;
        }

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
    auto* window = launch (options, std::move (list), false);
    startScan (*window, formatToScan);
    return window;
}

juce::PluginListComponent* EngineDialogs::findPluginList (juce::DialogWindow& window)
{
    auto* content = window.getContentComponent();
    if (auto* list = dynamic_cast<juce::PluginListComponent*> (content))
        return list;
    if (auto* scaled = dynamic_cast<ScaledDialogContent*> (content))
        return dynamic_cast<juce::PluginListComponent*> (&scaled->getContent());
    return nullptr;
}

void EngineDialogs::startScan (juce::DialogWindow& window, const juce::String& formatName)
{
    if (formatName.isEmpty())
        return;
    auto* list = findPluginList (window);
    if (list == nullptr || list->isScanning())
        return;
    // The scan of that format's folders, as its "Scan for new or updated" entry starts it: the
    // user confirms the folders first. Started once the window is up.
    for (auto* format : engine.getPluginManager().pluginFormatManager.getFormats())
        if (format->getName() == formatName)
        {
            juce::MessageManager::callAsync ([safeList = juce::Component::SafePointer<juce::PluginListComponent> (list), format]
                                             {
                                                 if (auto* l = safeList.getComponent(); l != nullptr && ! l->isScanning())
                                                     l->scanFor (*format);
                                             });
            return;
        }
}

std::unique_ptr<EngineDialogsHost> EngineUi::createDialogs (engine::Engine& engine)
{
    return std::make_unique<EngineDialogs> (engine);
}

} // namespace orvel
