#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>

namespace orvel::engine
{

/** An audio device without hardware: its own thread calls the callback once per block at the
    pace of the chosen sample rate, with silent inputs. The null and fake device types use it
    so that the live path runs without a sound card. */
class VirtualAudioIODevice : public juce::AudioIODevice,
                             private juce::Thread
{
public:
    VirtualAudioIODevice (const juce::String& deviceName, const juce::String& deviceTypeName,
                          juce::StringArray outputChannelNames, juce::StringArray inputChannelNames);
    ~VirtualAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override { return outputNames; }
    juce::StringArray getInputChannelNames() override { return inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 88200.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 32, 64, 128, 256, 512, 1024, 2048 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return {}; }

    /** 0 while a deferred start is pending (the device is open but not ready). */
    int getCurrentBufferSizeSamples() override { return startPending.load() ? 0 : blockSize; }
    double getCurrentSampleRate() override { return startPending.load() ? 0.0 : rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Makes the device fail as an unplugged one does: it reports an error to its callback
        and delivers no more blocks. */
    void simulateFailure() noexcept { failing = true; }

    /** Highest output magnitude per channel since the last reset (tests listen through it). */
    float getOutputPeak (int channel) const noexcept;
    void resetOutputPeaks() noexcept;

    /** Called on the device thread just before (true) and after (false) each callback; tests
        watch the callback's thread through it. Set it while the device is closed or stopped. */
    void setCallbackObserver (std::function<void (bool beforeCallback)> observer);

    /** A constant level the device's input channel delivers (0 by default); tests feed
        inputs through it. */
    void setInputLevel (int deviceChannel, float level) noexcept;

    /** With deferred starts, an opened device reports no rate or block size and a started one
        delivers nothing until finishStarting() is called, as a device that takes its time to
        come up does. Set it while the device is closed. */
    void setStartDeferred (bool shouldDefer) noexcept { deferStart = shouldDefer; }
    /** Ends a deferred start (message thread): the device reports its format, tells its
        callback it is about to start and delivers blocks from then on. */
    void finishStarting();
    bool isStartPending() const noexcept { return startPending.load(); }

    /** Number of callbacks made since the device was opened. */
    juce::int64 getNumCallbacks() const noexcept { return numCallbacks.load(); }

private:
    void run() override;

    juce::StringArray outputNames, inputNames;
    juce::BigInteger activeOutputs, activeInputs;
    double rate = 44100.0;
    int blockSize = 256;
    bool opened = false;
    bool deferStart = false;
    std::atomic<bool> startPending { false };
    juce::AudioIODeviceCallback* pendingCallback = nullptr;

    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* currentCallback = nullptr;
    std::atomic<juce::int64> numCallbacks { 0 };
    std::atomic<bool> failing { false }, failureReported { false };
    std::function<void (bool)> callbackObserver;
    static constexpr int maxMeasuredChannels = 32;
    std::array<std::atomic<float>, maxMeasuredChannels> peaks {};
    std::array<std::atomic<float>, maxMeasuredChannels> inputLevels {};

    JUCE_DECLARE_NON_COPYABLE (VirtualAudioIODevice)
};

} // namespace orvel::engine
