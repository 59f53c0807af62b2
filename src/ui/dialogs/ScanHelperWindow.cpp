#include "ui/dialogs/ScanHelperWindow.h"

#include "core/host/OrvelPropertyStorage.h"
#include "engine/PropertyStorage.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/PluginManager.h"
#include "ui/dialogs/EngineDialogs.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/plugins/ExtendedUIBehaviour.h"

namespace orvel
{

ScanHelperWindow::ScanHelperWindow (OrvelPluginScanner::Options scannerOptions)
    : juce::DocumentWindow (windowTitle, ThemePalette::getBackgroundColour(), juce::DocumentWindow::allButtons, false),
      engine (std::make_unique<OrvelPropertyStorage>(), std::make_unique<ExtendedUIBehaviour>(),
              std::make_unique<ScanHelperEngineBehaviour>())
{
    auto& plugins = engine.getPluginManager();
    auto& scanner = OrvelPluginScanner::installOn (plugins, std::move (scannerOptions));
    knownPlugins = std::make_unique<KnownPluginStore> (
        plugins.knownPluginList, engine.getPropertyStorage().getAppPrefsFolder().getChildFile (KnownPluginStore::fileName));
    scanner.onScanFinished = [this]
    {
        if (knownPlugins != nullptr)
            knownPlugins->scanFinished();
    };

    auto list = std::make_unique<juce::PluginListComponent> (
        plugins.pluginFormatManager, plugins.knownPluginList,
        engine.getTemporaryFileManager().getTempFile (EngineDialogs::deadMansPedalFileName),
        &engine.getPropertyStorage().getPropertiesFile(), true);
    // Files are scanned on a thread of the list's own, so the window stays responsive and the
    // scanner notices a lost worker at once.
    list->setNumberOfThreadsForScanning (1);
    list->setSize (defaultWidth, defaultHeight);

    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setContentOwned (list.release(), true);
    centreWithSize (defaultWidth, defaultHeight);
    // Added to the desktop once its title bar is chosen, so its native window is made only once.
    addToDesktop();
    setVisible (true);
}

ScanHelperWindow::~ScanHelperWindow()
{
    // The list refers to the engine's plug-in list: it goes first.
    clearContentComponent();
}

juce::PluginListComponent& ScanHelperWindow::getPluginList()
{
    return *dynamic_cast<juce::PluginListComponent*> (getContentComponent());
}

void ScanHelperWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

} // namespace orvel
