#pragma once

#include "engine/playback/EditPlaybackContext.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <utility>

namespace orvel::engine
{

class Edit;

/** Renders an edit through the same render plan as live playback, on the calling thread and
    as fast as it goes, with no device. While it exists the edit's live context is suspended.

    Set-up and tear-down (constructor, destructor) run on the message thread; the render loop
    (renderNextBlock) on any one thread. The main mix (channels 0/1; more channels receive the
    device pairs) of the time range is produced; the first master-path latency samples are
    dropped and a tail of that length is rendered instead. */
class OfflineRenderer
{
public:
    struct Options
    {
        double sampleRate = 44100.0;
        int blockSize = 64;
        juce::Range<double> timeRange { 0.0, 1.0 };
        int numChannels = 2;
    };

    OfflineRenderer (Edit&, const Options&);
    ~OfflineRenderer();

    /** Empty when the options are usable; otherwise why nothing renders. */
    const juce::String& getError() const noexcept { return error; }
    const Options& getOptions() const noexcept { return options; }

    juce::int64 getTotalSamples() const noexcept { return totalSamples; }
    /** Hands the master-path latency still to be dropped to the caller, who then finds it at the
        start of the output: for a caller that drives live MIDI against the raw render's time.
        Call before the first block. */
    int takeLatencyToSkip() noexcept { return std::exchange (latencyToSkip, 0); }
    juce::int64 getSamplesRendered() const noexcept { return samplesRendered; }
    bool isFinished() const noexcept { return ! error.isEmpty() || samplesRendered >= totalSamples; }

    /** Renders the next block (at most the block size, never past the end) into dest at
        destStartSample, replacing what is there. Returns the number of samples written. */
    int renderNextBlock (juce::AudioBuffer<float>& dest, int destStartSample);

    EditPlaybackContext& getContext() noexcept { return *context; }

    /** The whole range into a buffer (message thread). */
    static juce::AudioBuffer<float> renderToBuffer (Edit&, const Options&, juce::String* errorOut = nullptr);
    /** The whole range into a 32-bit float WAV file (message thread). */
    static juce::Result renderToWavFile (Edit&, const Options&, const juce::File&);

private:
    void renderRaw (int numSamples);

    Edit& edit;
    Options options;
    juce::String error;
    std::unique_ptr<EditPlaybackContext> context;
    juce::AudioBuffer<float> scratch;
    juce::int64 totalSamples = 0, samplesRendered = 0;
    int latencyToSkip = 0;
    bool suspended = false;

    JUCE_DECLARE_NON_COPYABLE (OfflineRenderer)
};

} // namespace orvel::engine
