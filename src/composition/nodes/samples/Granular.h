#pragma once

#include "audio/NodeAudioSnapshot.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"
#include "composition/nodes/samples/SampleNodeAudio.h"

#include <atomic>
#include <memory>

namespace orvel
{

/** Node type 16: makes clouds of short grains out of one piece of audio through its player
    (GranularPlugin). Holds the decoded audio, eight modulatable grain parameters, the playback
    mode and the grain envelope, and hands the audio to the player as immutable snapshots. Its
    clock tick does nothing. Message thread, except that the note router counts notes from the
    clock thread. */
class Granular : public CompositionNode
{
public:
    enum Mode
    {
        freeRunning = 0,
        midiTriggered = 1
    };

    Granular();
    ~Granular() override;

    /** Copies the file into the waves folder, decodes it and issues a snapshot. Keeps the node's
        name; the caller rewires the node so that the player receives the snapshot. */
    void loadAudioFile (const juce::File& file);
    /** The same for audio bytes in memory, stored as "<name>.wav". */
    void loadAudioFromMemory (const void* data, size_t size, const juce::String& fileName);

    /** Issues a snapshot holding the decoded audio and its rate (no slices, no mask). */
    void updateAudioSnapshot();
    /** The decoded audio, or a shared empty buffer. */
    std::shared_ptr<const juce::AudioBuffer<float>> getAudioBuffer() const;
    /** The node's own slot; the wiring and the granular glue copy its snapshot into the player. */
    const NodeAudioSnapshotSlot& getSnapshotSlot() const noexcept { return snapshotSlot; }
    std::shared_ptr<const NodeAudioSnapshot> getAudioSnapshot() const { return loadNodeAudioSnapshot (snapshotSlot); }

    /** A note-on adds one to the activity count (note router, any thread). */
    void countNoteActivity (const NoteEvent& event) noexcept;
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override { activityCount.store (0, std::memory_order_relaxed); }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    // The shared sample-node state (rate, channels, preset wave id, stored file, thumbnail).
    SampleNodeAudio sample { "Granular::loadAudioFile: " };
    /** 0 free-running, 1 note-triggered; read by the clock thread's granular pass. */
    std::atomic<int> granularMode { freeRunning };
    /** 0 Hann, 1 triangle, 2 trapezoid; read by the clock thread's granular pass. */
    std::atomic<int> envelopeType { 0 };

private:
    void finishLoad();

    NodeAudioSnapshotSlot snapshotSlot;
    std::shared_ptr<const juce::AudioBuffer<float>> decodedAudio;
    std::atomic<int> activityCount { 0 };
};

} // namespace orvel
