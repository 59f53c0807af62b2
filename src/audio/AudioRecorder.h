#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace orvel
{

/** Records the audio device's input straight from the device callback, outside the playback
    graph, into a buffer allocated before the recording starts. It never makes sound: it silences
    the outputs it is given.

    The owner (message thread) changes the buffer, the limit and the flags only while no
    recording runs and no block is being copied, then raises recording last; the callback does
    not allocate or lock. */
class AudioRecorder : public juce::AudioIODeviceCallback
{
public:
    AudioRecorder() = default;
    ~AudioRecorder() override = default;

    /** Sizes the buffer to channels x limit frames, rewinds, resets the peak and the finished
        flag, then starts, once a block still being copied is done. False (nothing changed)
        while a recording runs, or for a count or limit below 1. */
    bool startRecording (int numChannels, int limitInFrames);
    /** Ends the recording (the frames recorded so far stay). */
    void stopRecording() noexcept { recording.store (false); }

    bool isRecording() const noexcept { return recording.load(); }
    /** True when the last recording stopped because it reached its limit. */
    bool hasFinished() const noexcept { return finished.load(); }
    /** True when no recording runs and no block is being copied at this moment. */
    bool isSettled() const noexcept { return ! recording.load() && ! copying.load(); }
    int getNumRecordedFrames() const noexcept { return writePosition.load (std::memory_order_acquire); }
    double getDeviceSampleRate() const noexcept { return deviceSampleRate.load(); }
    /** The largest absolute input sample since the recording started (held). */
    float getPeak() const noexcept { return peak.load(); }
    int getNumInputsSeen() const noexcept { return inputsSeen.load(); }
    /** The recorded frames as a copy once the recording is stopped (waiting out a block still
        being copied); empty while recording. */
    juce::AudioBuffer<float> copyRecording() const;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    juce::AudioBuffer<float> buffer;
    int limit = 0;
    std::atomic<bool> recording { false }, finished { false }, copying { false };
    std::atomic<int> writePosition { 0 }, inputsSeen { 0 };
    std::atomic<float> peak { 0.0f };
    std::atomic<double> deviceSampleRate { 44100.0 };

    JUCE_DECLARE_NON_COPYABLE (AudioRecorder)
};

} // namespace orvel
