#pragma once

#include "audio/OwnEnginePlugin.h"

#include <atomic>

namespace orvel
{

/** "orvel_recording_capture": records its track's audio into a buffer prepared beforehand while
    the user records into a sample node. Audio passes through unchanged.

    The buffer has one writer at a time. The audio thread touches it only while capturing is set
    and announces each block it copies; the message thread prepares or reads it only while
    capturing is clear and no block is being copied, so the two never overlap. The write position
    is published after the frames it counts, so a reader sees only complete frames. A block that
    finds the buffer full ends the capture. */
class RecordingCapturePlugin : public OwnEnginePlugin<RecordingCapturePlugin>
{
public:
    static constexpr const char* description = "Recording Capture Plugin";
    static constexpr const char* name = "Recording Capture";
    static constexpr const char* xmlTypeName = "orvel_recording_capture";

    explicit RecordingCapturePlugin (const engine::PluginCreationInfo& info) : OwnEnginePlugin (info) {}

    /** Message thread, while not capturing: sizes (reallocating when the shape changes) and
        zeroes the buffer and rewinds, once a block still being copied is done. False, and
        nothing changed, while a capture runs. */
    bool prepareBuffer (int lengthInFrames, int numChannels, double sampleRate);
    /** Rewinds and starts copying blocks. Nothing without a prepared buffer. */
    void startCapture();
    void stopCapture() noexcept;
    bool isCapturing() const noexcept { return capturing.load(); }

    /** True when the capture is stopped and no block is being copied at this moment. */
    bool isSettled() const noexcept { return ! capturing.load() && ! copying.load(); }
    /** Frames recorded so far. */
    int getNumCapturedFrames() const noexcept { return writePosition.load (std::memory_order_acquire); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return buffer.getNumChannels(); }
    int getCapacity() const noexcept { return buffer.getNumSamples(); }
    /** The recorded frames as a copy once the capture is stopped (waiting out a block still being
        copied); empty while capturing. Message thread. */
    juce::AudioBuffer<float> copyCapturedAudio() const;

    void applyToBuffer (const engine::PluginRenderContext& context) override;

private:
    juce::AudioBuffer<float> buffer;
    std::atomic<int> writePosition { 0 };
    std::atomic<bool> capturing { false };
    std::atomic<bool> copying { false };
    double sampleRate = 44100.0;
};

} // namespace orvel
