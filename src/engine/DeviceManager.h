#pragma once

#include "engine/WaveOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace orvel::engine
{

class Engine;

/** The engine's side of the audio device: wraps one juce::AudioDeviceManager (exposed raw)
    and keeps the list of wave output devices, one per stereo pair of the open device's
    outputs. Without an open device it reports 44100 Hz and 256 samples and still offers a
    pair-0 "Default Output". Message thread, except the rate and block-size getters. */
class DeviceManager : public juce::ChangeBroadcaster,
                      private juce::ChangeListener
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultBlockSize = 256;

    explicit DeviceManager (Engine&);
    ~DeviceManager() override;

    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return *deviceManager; }

    double getSampleRate() const;
    int getBlockSize() const;

    /** Wave outputs in pair order; never empty. */
    int getNumWaveOutputDevices() const noexcept { return (int) waveOutputs.size(); }
    WaveOutputDevice* getWaveOutputDevice (int index) const;
    WaveOutputDevice* findWaveOutputDeviceForID (const juce::String& deviceID) const;

    /** The default output: the one saved as default when it exists, else pair 0. */
    WaveOutputDevice* getDefaultWaveOutputDevice() const;
    bool setDefaultWaveOutputDevice (const juce::String& deviceID);

    /** Enables or disables an output (the default stays enabled); saved in the settings. */
    bool setWaveOutputDeviceEnabled (const juce::String& deviceID, bool shouldBeEnabled);

    /** Rebuilds the output list from the open device and broadcasts a change. Runs on every
        device change; callable directly when the change must be seen at once. */
    void rebuildWaveDeviceLists();

    /** Merges two channel names into one device name: "Mic (L)" + "Mic (R)" gives
        "Mic (L + R)", "Input 1" + "Input 2" gives "Input 1 + 2", else "a + b". */
    static juce::String mergeChannelNames (const juce::String& a, const juce::String& b);

    juce::StringArray getEnabledWaveOutputIDs() const;

private:
    class EngineAudioDeviceManager;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void saveWaveOutputSettings();

    Engine& engine;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::vector<std::unique_ptr<WaveOutputDevice>> waveOutputs;
    bool followsDeviceChanges = false;

    JUCE_DECLARE_NON_COPYABLE (DeviceManager)
};

} // namespace orvel::engine
