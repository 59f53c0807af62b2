#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace orvel::engine
{

class AudioFileCache;
class AudioFileManager;
class DeviceManager;
class EngineBehaviour;
class PluginManager;
class PropertyStorage;
class TemporaryFileManager;
class UIBehaviour;

/** The audio engine: owns the services every edit uses. Nothing in the layer is global, so
    several engines can live in one process. Message thread only. */
class Engine
{
public:
    /** Missing parts get defaults: PropertyStorage ("Orvel"), UIBehaviour, EngineBehaviour. */
    Engine (std::unique_ptr<PropertyStorage> storage = {},
            std::unique_ptr<UIBehaviour> uiBehaviour = {},
            std::unique_ptr<EngineBehaviour> engineBehaviour = {});

    /** Every edit must be gone. Saves the settings, then releases the storage, the UI
        behaviour, the plug-in manager and last the device manager. */
    ~Engine();

    PropertyStorage& getPropertyStorage() const { return *propertyStorage; }
    UIBehaviour& getUIBehaviour() const { return *uiBehaviour; }
    EngineBehaviour& getEngineBehaviour() const { return *engineBehaviour; }
    DeviceManager& getDeviceManager() const { return *deviceManager; }
    PluginManager& getPluginManager() const { return *pluginManager; }
    TemporaryFileManager& getTemporaryFileManager() const { return *temporaryFileManager; }
    juce::AudioFormatManager& getAudioFormatManager() { return audioFormatManager; }
    AudioFileManager& getAudioFileManager() const { return *audioFileManager; }
    AudioFileCache& getAudioFileCache() const;

    int getNumActiveEdits() const noexcept { return numActiveEdits; }

private:
    friend class Edit;
    void registerBuiltInTypes();

    std::unique_ptr<EngineBehaviour> engineBehaviour;
    std::unique_ptr<DeviceManager> deviceManager;
    std::unique_ptr<PluginManager> pluginManager;
    std::unique_ptr<UIBehaviour> uiBehaviour;
    std::unique_ptr<PropertyStorage> propertyStorage;
    std::unique_ptr<TemporaryFileManager> temporaryFileManager;
    juce::AudioFormatManager audioFormatManager;
    std::unique_ptr<AudioFileManager> audioFileManager;
    int numActiveEdits = 0;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace orvel::engine
