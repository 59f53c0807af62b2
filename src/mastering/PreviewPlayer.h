#pragma once

#include "mastering/MasteringPreview.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** Plays a rendered comparison in place of the live output on the audio thread: looping, with 10 ms
    crossfades between modes, 3 ms fades at the loop seam and optional loudness matching.
    Previews are handed over through an atomic pointer with a hazard pointer, so the audio thread
    never waits and a preview is released only on the message thread, never while it is read. */
class PreviewPlayer
{
public:
    PreviewPlayer();
    ~PreviewPlayer();

    /** Message thread: sets the preview (or none) and switches the mode off. */
    void setPreview (std::shared_ptr<const MasteringPreview> preview);

    /** Message thread: sets the mode and whether loudness matching is on. */
    void setMode (PreviewMode mode, bool loudnessMatching) noexcept;

    PreviewMode getMode() const noexcept { return requestedMode.load (std::memory_order_relaxed); }
    bool isLoudnessMatching() const noexcept { return loudnessMatching.load (std::memory_order_relaxed); }

    /** Audio thread: overwrites up to two channels in place (the second pointer may be null). */
    void render (float* const* channels, int numChannels, int numSamples, double deviceSampleRate) noexcept;

    /** Audio thread: announces the current preview as being read for the scope's life, so the
        message thread keeps it alive; render() reads through one. */
    class ReadScope
    {
    public:
        explicit ReadScope (PreviewPlayer& player) noexcept;
        ~ReadScope() noexcept;
        /** The preview that may be read until the scope ends, or null. */
        const MasteringPreview* get() const noexcept { return preview; }

    private:
        PreviewPlayer& owner;
        const MasteringPreview* preview = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ReadScope)
    };

    /** Message thread: how many previews are kept alive for the audio thread (for tests). */
    size_t getNumRetainedPreviews() const noexcept { return retained.size(); }

private:
    float sampleOf (PreviewMode mode, const MasteringPreview& preview, int channel, float live) const noexcept;
    static bool isPlayable (PreviewMode mode, const MasteringPreview& preview) noexcept;

    std::atomic<const MasteringPreview*> current { nullptr };
    std::atomic<const MasteringPreview*> inUse { nullptr };
    // Counts setPreview calls, so that a new preview allocated where a released one lived still
    // counts as new.
    std::atomic<std::uint64_t> previewGeneration { 0 };
    std::vector<std::shared_ptr<const MasteringPreview>> retained;

    std::atomic<PreviewMode> requestedMode { PreviewMode::off };
    std::atomic<bool> loudnessMatching { true };

    // Audio-thread state.
    const MasteringPreview* lastSeen = nullptr;
    std::uint64_t lastGeneration = 0;
    PreviewMode fromMode = PreviewMode::off, toMode = PreviewMode::off;
    std::int64_t playPosition = 0;
    float crossfade = 1.0f;
    float blend = 1.0f;
    int seamLength = 1;
};

} // namespace orvel::mastering
