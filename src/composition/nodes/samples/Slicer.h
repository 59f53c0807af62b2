#pragma once

#include "audio/NodeAudioSnapshot.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"
#include "composition/nodes/samples/SampleNodeAudio.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel
{

/** Node type 8: cuts one piece of audio into slices that notes play through the node's player
    (SlicerPlugin). Holds the decoded audio, the ordered slice starts and how they were placed,
    and hands them to the player as immutable snapshots. Message thread, except that the note
    router counts notes from the clock thread. */
class Slicer : public CompositionNode
{
public:
    enum SliceMode
    {
        transientsOrLoop = 0,
        straightEighths = 1,
        straightSixteenths = 2
    };

    Slicer();
    ~Slicer() override;

    /** Copies the file into the waves folder, decodes it and issues a snapshot; the slices stay
        as they were. */
    void loadAudioFile (const juce::File& file);
    /** The same for audio bytes in memory, stored as "<name>.wav". */
    void loadAudioFromMemory (const void* data, size_t size, const juce::String& newName);
    /** Loads a REX loop with its own slices and tempo; nothing changes when that fails. */
    void loadRexFile (const juce::File& file);

    /** Slices at the detected transients (mode 0). */
    void applyTransientDetection();
    /** Evenly spaced slices: eighths for mode 1, sixteenths otherwise, following `length`. */
    void applyStraightSlices (int mode);
    /** The nearest zero crossing of channel 0 within 1024 samples. */
    std::int64_t snapToZeroCrossing (std::int64_t position) const;

    /** Issues a new snapshot of the audio, a copy of the slices and the shared mask. */
    void updateAudioSnapshot();
    /** The decoded audio, or a shared empty buffer. */
    std::shared_ptr<const juce::AudioBuffer<float>> getAudioBuffer() const;

    /** A copy of the slice starts. */
    std::vector<std::int64_t> getSlices() const;
    /** Copies the slice starts into a reader's own list, reusing its storage, and returns the
        revision they are at. */
    std::uint64_t copySlices (std::vector<std::int64_t>& into) const;
    /** Grows by one whenever the slice starts are replaced: a reader keeps its copy while this
        stays what copySlices() returned. Never 0. */
    std::uint64_t getSlicesRevision() const noexcept { return slicesRevision.load (std::memory_order_acquire); }
    /** Replaces the slice starts (the editor's marker edits) and issues a snapshot. */
    void setSlices (std::vector<std::int64_t> newSlices);

    /** The node's own slot; the wiring copies its snapshot into the player's slot. */
    NodeAudioSnapshotSlot& getSnapshotSlot() noexcept { return snapshotSlot; }
    /** The word of sounding slices that the player writes and the editor reads. */
    std::uint64_t getActiveSliceMask() const noexcept { return activeSliceMask->load (std::memory_order_relaxed); }

    /** "gain" with its modulation, clamped to 0..2: what the player's output is scaled by. */
    float getGain() const;

    /** A note-on adds one to the activity count (note router, any thread). */
    void countNoteActivity (const NoteEvent& event) noexcept;
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override { activityCount.store (0, std::memory_order_relaxed); }
    bool canRecordAudio() const override { return true; }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    // The shared sample-node state (rate, channels, lengths, preset wave id, stored file, thumbnail).
    SampleNodeAudio sample { "Slicer::loadAudioFile: " };
    int sliceMode = transientsOrLoop;
    float transientSensitivity = 0.5f;

private:
    void loadBufferFromFile (const juce::File& file);
    void finishLoad (const juce::String& newName);
    /** Replaces the slice starts under the lock and counts the change. */
    void replaceSlices (std::vector<std::int64_t> newSlices);

    NodeAudioSnapshotSlot snapshotSlot;
    std::shared_ptr<const juce::AudioBuffer<float>> decodedAudio;
    std::vector<std::int64_t> slices;
    mutable juce::SpinLock sliceLock;
    std::atomic<std::uint64_t> slicesRevision { 1 };
    const std::shared_ptr<std::atomic<std::uint64_t>> activeSliceMask;
    std::atomic<int> activityCount { 0 };
};

} // namespace orvel
