#pragma once

#include "core/host/KnownPluginStore.h"
#include "core/plugins/scanning/OrvelPluginScanner.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The scanner window's engine never opens an audio device and offers no system device type. */
class ScanHelperEngineBehaviour : public engine::EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** "Orvel Plugin Scanner": a window holding only the framework's plug-in list, backed by a
    second, device-less audio engine whose list scans through worker processes like the main
    engine's and is kept in the same file as the main engine's. Closing it quits the application. */
class ScanHelperWindow : public juce::DocumentWindow
{
public:
    static constexpr const char* windowTitle = "Orvel Plugin Scanner";
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 600;

    explicit ScanHelperWindow (OrvelPluginScanner::Options = {});
    ~ScanHelperWindow() override;

    void closeButtonPressed() override;

    engine::Engine& getEngine() noexcept { return engine; }
    juce::PluginListComponent& getPluginList();

private:
    engine::Engine engine;
    std::unique_ptr<KnownPluginStore> knownPlugins;

    JUCE_DECLARE_NON_COPYABLE (ScanHelperWindow)
};

} // namespace orvel
