#pragma once

#include "audio/PublishedSlot.h"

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

/** One owner's published snapshot: the program's hand-over to the audio thread (PublishedSlot),
    starting with and storing in place of null the empty snapshot. Writers store and load owning
    pointers; one audio-thread reader at a time picks the current snapshot up with acquire(). */
class NodeAudioSnapshotSlot : public PublishedSlot<NodeAudioSnapshot>
{
public:
    NodeAudioSnapshotSlot() : PublishedSlot (NodeAudioSnapshot::getEmpty()) {}
};

/** Stores a snapshot into a slot (null becomes the empty snapshot). */
void storeNodeAudioSnapshot (NodeAudioSnapshotSlot& slot, std::shared_ptr<const NodeAudioSnapshot> snapshot);

/** The slot's snapshot, or the empty snapshot; never null. Not on the audio thread. */
std::shared_ptr<const NodeAudioSnapshot> loadNodeAudioSnapshot (const NodeAudioSnapshotSlot& slot);

} // namespace orvel
