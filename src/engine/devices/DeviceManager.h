#pragma once

#include "engine/devices/WaveInputDevice.h"
#include "engine/devices/WaveOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace orvel::engine
{

class EditPlaybackContext;
class Engine;

/** The engine's side of the audio device: wraps one juce::AudioDeviceManager (exposed raw)
    and keeps the list of wave output devices, one per stereo pair of the open device's
    outputs. Without an open device it reports 44100 Hz and 256 samples and still offers a
    pair-0 "Default Output". Message thread, except the rate and block-size getters.

    Its audio callback (attached when the engine behaviour asks for it) renders every
    allocated live playback context into the device outputs, on the audio thread, without
    locking or allocating. A device that fails while playing is closed on the message thread:
    the engine falls back to no device and says so in the log and through a change message. */
class DeviceManager : public juce::ChangeBroadcaster,
                      private juce::ChangeListener,
                      private juce::AudioIODeviceCallback,
                      private juce::AsyncUpdater
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultBlockSize = 256;

    explicit DeviceManager (Engine&);
    ~DeviceManager() override;

    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return *deviceManager; }

    /** Any thread: the open device's rate and block size, or 44100 / 256 without one. An open
        device that is not ready yet (it reports no rate or block size) gives 0 until it starts. */
    double getSampleRate() const noexcept { return currentRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return currentBlockSize.load (std::memory_order_relaxed); }
    /** Output channels of the open device (2 without one). */
    int getNumOutputChannels() const noexcept { return currentOutputs.load (std::memory_order_relaxed); }

    /** True between the device's start and stop of the engine's callback (any thread). */
    bool isAudioCallbackRunning() const noexcept { return callbackRunning.load (std::memory_order_acquire); }
    juce::uint64 getNumCallbacksCompleted() const noexcept { return callbacksCompleted.load(); }

    /** Live contexts rendered by the callback (message thread). Removing waits until the audio
        thread has left any callback that may still use the context. */
    static constexpr int maxPlaybackContexts = 16;
    bool addPlaybackContext (EditPlaybackContext*);
    void removePlaybackContext (EditPlaybackContext*);

    /** The last device failure, empty when none (message thread). */
    juce::String getLastDeviceError() const { return lastDeviceError; }
    /** Closes a device that reported a failure (runs on a timer; callable directly). */
    void handleDeviceFailure();

    /** Wave outputs in pair order; never empty. */
    int getNumWaveOutputDevices() const noexcept { return (int) waveOutputs.size(); }
    WaveOutputDevice* getWaveOutputDevice (int index) const;
    WaveOutputDevice* findWaveOutputDeviceForID (const juce::String& deviceID) const;

    /** The default output: the one saved as default when it exists, else pair 0. */
    WaveOutputDevice* getDefaultWaveOutputDevice() const;
    /** The id saved as the default output (empty when none was chosen). */
    juce::String getStoredDefaultWaveOutputID() const;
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

    /** Wave inputs: one per stereo pair of the open device's inputs, a last odd channel as a
        mono device; none without a device. Enabled flags and monitor modes survive a device
        change for devices of the same name. */
    int getNumWaveInputDevices() const noexcept { return (int) waveInputs.size(); }
    WaveInputDevice* getWaveInputDevice (int index) const;
    WaveInputDevice* findWaveInputDeviceForName (const juce::String& name) const;
    WaveInputDevice* findWaveInputDeviceForID (const juce::String& deviceID) const;

    /** Audio thread, during the engine's callback only: the device's open input channels
        for this callback (null outside it). */
    const float* const* getCallbackInputs() const noexcept { return callbackInputs; }
    int getNumCallbackInputs() const noexcept { return numCallbackInputs; }

private:
    class EngineAudioDeviceManager;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void saveWaveOutputSettings();
    void rebuildWaveInputList();
    void readDeviceFormat();

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String&) override;
    void handleAsyncUpdate() override;

    Engine& engine;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::vector<std::unique_ptr<WaveOutputDevice>> waveOutputs;
    std::vector<WaveInputDevice::Ptr> waveInputs;
    const float* const* callbackInputs = nullptr; // audio thread
    int numCallbackInputs = 0;
    bool followsDeviceChanges = false;

    std::atomic<double> currentRate { defaultSampleRate };
    std::atomic<int> currentBlockSize { defaultBlockSize }, currentOutputs { 2 };
    std::atomic<bool> callbackRunning { false }, inCallback { false }, deviceFailed { false };
    std::atomic<juce::uint64> callbacksCompleted { 0 };
    std::array<std::atomic<EditPlaybackContext*>, maxPlaybackContexts> contexts {};
    juce::String lastDeviceError;

    JUCE_DECLARE_NON_COPYABLE (DeviceManager)
};

} // namespace orvel::engine
