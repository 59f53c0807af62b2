#pragma once

#include "song/compiler/CompileOptions.h"
#include "song/compiler/CompileResult.h"
#include "song/model/SongRecipe.h"
#include "song/playback/NativeRenderJob.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace orvel::engine
{
class Engine;
}

namespace orvel::song
{

/** Renders one clip's recipe to a stereo 32-bit float take through its endpoint, offline: the
    endpoint (a Plugin node's instrument, or a Waveform, Slicer or Granular node) is rebuilt from
    the recipe's snapshot inside a private edit, fed the recipe's notes (or the locked
    performance's), its automation and the modulation that reaches it, in 64-frame blocks, and the
    take becomes the audio asset of a new performance. When the options ask for a tail, an
    instrument's take runs on past the recipe's length with its release, up to the tail's length;
    the audio past the performance's length is the release its playback lets ring out.

    prepare runs on the message thread and records any failure in the job instead of returning
    it; render runs once on a worker thread. Every temporary file the job makes ("song-" H ".wav",
    ".partial.wav", ".source.wav" and the "scratch-" H folder in the destination folder) is gone
    once the job is destroyed, which must happen on the message thread. */
class SongNativeAudioJob final : public NativeRenderJob
{
public:
    static constexpr int blockFrames = 64;
    static constexpr juce::int64 maxTotalSamples = 536870000;
    static constexpr double maxLatencySeconds = 30.0;
    /** The longest release a take keeps past its length, and the level below which the release
        counts as over once it has stayed there for tailHoldSeconds. */
    static constexpr double maxTailSeconds = 10.0;
    static constexpr float tailFloorGain = 3.1622776e-5f; // −90 dBFS
    static constexpr double tailHoldSeconds = 0.25;

    /** Never null. Hosted instruments are only made from the engine's known-plug-in list. */
    static std::shared_ptr<SongNativeAudioJob> prepare (engine::Engine& engine, const SongRecipe& recipe,
                                                        const CompileOptions& options,
                                                        const juce::File& destinationFolder, double sampleRate);
    ~SongNativeAudioJob() override;

    juce::String getError() const override;
    /** The status of a failed preparation (failed while none is recorded). */
    CompileStatus getPreparationStatus() const;
    CompileResult render (const std::atomic<bool>* cancelFlag) override;

    // What the job made, for callers that check its files.
    juce::int64 getTotalSamples() const;
    juce::int64 getLatencySamples() const;
    double getSampleRate() const;
    juce::File getFinalFile() const;
    juce::File getPartialFile() const;
    juce::File getSourceFile() const;
    juce::File getScratchFolder() const;

    struct State;

private:
    SongNativeAudioJob();
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (SongNativeAudioJob)
};

} // namespace orvel::song
