#pragma once

#include "core/host/DenormalGuard.h"
#include "core/host/KnownPluginStore.h"
#include "core/plugins/scanning/OrvelPluginScanner.h"
#include "core/presets/PresetManager.h"
#include "core/seams/EngineUiHost.h"
#include "engine/Engine.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace orvel
{

/** The engine host: owns the audio engine for the life of the main window. It gives the engine
    the program's property storage and UI behaviour, a denormal guard on the audio device and a
    temporary folder of its own for this run, brings the audio device up from the saved state or
    from the default devices and records how that went, and registers the program's own plug-in
    types. While it lives it keeps the device setup sane (no input-less setups, no gaps below the
    highest output channel) and saves it 500 ms after each change and at destruction.
    Message thread only. */
class OrvelEngine : public juce::ChangeListener
{
public:
    static constexpr const char* deviceStateKey = "audioDeviceState";
    static constexpr const char* statusSavedState = "saved state";
    static constexpr const char* statusDefaultDevice = "default device";
    static constexpr const char* statusAllFailed = "all backends failed";
    static constexpr int saveDelayMs = 500;

    /** Builds everything; device failures are logged and recorded, never thrown. The engine
        behaviour is the engine's default unless one is given (tests choose device types). */
    explicit OrvelEngine (std::unique_ptr<engine::EngineBehaviour> engineBehaviour = {});
    ~OrvelEngine() override;

    engine::Engine& getEngine() noexcept { return *engine; }

    /** How the list of scanned plug-ins came back at start: from "KnownPlugins.xml" in the
        settings folder, not at all (no file yet), or not (the file could not be read). */
    KnownPluginStore::LoadResult getKnownPluginListResult() const noexcept;

    /** The node presets of the user's presets folder, scanned once at construction. */
    PresetManager& getPresetManager() noexcept { return *presetManager; }

    /** True when no device was open at the end of construction; then the status is
        "all backends failed". Both are set once and never change. */
    bool isAudioInitFailed() const noexcept { return audioInitFailed; }
    /** "saved state", "default device" or "all backends failed". */
    const juce::String& getAudioInitStatus() const noexcept { return audioInitStatus; }

    /** The folder this instance uses for temporary files ("inst_" + 8 hex digits inside the
        engine's "Temporary" folder); deleted at destruction. */
    const juce::File& getInstanceTempFolder() const noexcept { return instanceTempFolder; }

    /** Open the "Audio Settings" and "Plugins" dialogs and return at once (with the window,
        while it exists). Dialogs still open when the host goes are closed first. */
    juce::DialogWindow* showAudioSettings();
    juce::DialogWindow* showPluginList (const juce::String& formatToScan = {});

    /** Repairs and logs the device setup, then saves it 500 ms later. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Makes an out-of-process scanner the custom scanner of the engine's plug-in list, with a
        stop-scan callback that cancels it; done at construction with the running executable
        as the worker. Calling it again replaces the scanner (tests choose their worker). */
    OrvelPluginScanner& installPluginScanner (OrvelPluginScanner::Options = {});

    /** The device setup helpers, on the message thread. */
    bool restoreAudioDeviceState();
    void saveAudioDeviceState();
    void repairDisabledInputs();
    void fillOutputChannelGaps();

private:
    juce::AudioDeviceManager& deviceManager();
    void setUpInstanceTempFolder();
    void openAudioDevice();

    std::unique_ptr<engine::Engine> engine;
    DenormalGuard denormalGuard;
    std::shared_ptr<int> aliveToken;
    std::unique_ptr<EngineDialogsHost> dialogs;
    std::unique_ptr<KnownPluginStore> knownPlugins;
    juce::File instanceTempFolder;
    std::unique_ptr<PresetManager> presetManager;
    bool audioInitFailed = false;
    juce::String audioInitStatus;

    JUCE_DECLARE_NON_COPYABLE (OrvelEngine)
};

} // namespace orvel
