#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvel
{

/** Decoded audio with what a sample player needs to play it, issued by a sample node on the
    message thread and read by its player on the audio thread. Never changed once it has been
    stored into a slot. */
struct NodeAudioSnapshot
{
    /** The decoded audio, channels by samples; null in the empty snapshot. */
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    /** Start sample of every slice (the Slicer's order); empty for other nodes. */
    std::vector<std::int64_t> sliceStarts;
    double sampleRate = 44100.0;
    /** The Slicer's word of sounding slices (bit k while slice k sounds), shared by the node and
        every snapshot it issues; null for other nodes. */
    std::shared_ptr<std::atomic<std::uint64_t>> activeSliceMask;

    /** The process-wide empty snapshot: no audio, no slices, 44100 Hz, no mask. Lives until the
        process exits, so any thread may refer to it at any time. */
    static const std::shared_ptr<const NodeAudioSnapshot>& getEmpty();

    /** Samples of the audio, 0 without audio. */
    int getNumSamples() const noexcept { return audio != nullptr ? audio->getNumSamples() : 0; }
    int getNumChannels() const noexcept { return audio != nullptr ? audio->getNumChannels() : 0; }
};

/** One owner's published snapshot. Writers (any thread but the audio thread, serialised by a
    mutex) store and load owning pointers; one audio-thread reader at a time picks the current
    snapshot up without allocating, freeing, locking or waiting.

    The hand-over is an atomic pointer guarded by the reader's hazard pointer: a replaced
    snapshot is kept by the writer side until the reader no longer announces it, and is released
    by a writer (on a later store, on releaseRetired or when the slot is destroyed), never by the
    audio thread. */
class NodeAudioSnapshotSlot
{
public:
    NodeAudioSnapshotSlot();
    ~NodeAudioSnapshotSlot();

    /** Publishes a snapshot; null stores the empty snapshot. Releases the replaced snapshots the
        reader has let go of. Not on the audio thread. */
    void store (std::shared_ptr<const NodeAudioSnapshot> snapshot);

    /** The published snapshot, never null (the empty one until the first store). Not on the
        audio thread. */
    std::shared_ptr<const NodeAudioSnapshot> load() const;

    /** The reader's side (one thread at a time, normally the audio thread): the published
        snapshot, never null. It stays valid until the reader's next call. */
    const NodeAudioSnapshot& acquire() noexcept;

    /** Releases the replaced snapshots that the reader no longer holds. Not on the audio thread. */
    void releaseRetired();

    /** Replaced snapshots waiting to be released (for tests and diagnostics). */
    int getNumRetired() const;

    NodeAudioSnapshotSlot (const NodeAudioSnapshotSlot&) = delete;
    NodeAudioSnapshotSlot& operator= (const NodeAudioSnapshotSlot&) = delete;

private:
    void releaseRetiredLocked (std::vector<std::shared_ptr<const NodeAudioSnapshot>>& released);

    mutable std::mutex writerLock;
    std::shared_ptr<const NodeAudioSnapshot> owned;                 // what `published` points to
    std::vector<std::shared_ptr<const NodeAudioSnapshot>> retired;  // replaced, maybe still read
    std::atomic<const NodeAudioSnapshot*> published { nullptr };
    std::atomic<const NodeAudioSnapshot*> readerHazard { nullptr };
};

/** Stores a snapshot into a slot (null becomes the empty snapshot). */
void storeNodeAudioSnapshot (NodeAudioSnapshotSlot& slot, std::shared_ptr<const NodeAudioSnapshot> snapshot);

/** The slot's snapshot, or the empty snapshot; never null. Not on the audio thread. */
std::shared_ptr<const NodeAudioSnapshot> loadNodeAudioSnapshot (const NodeAudioSnapshotSlot& slot);

} // namespace orvel
