#pragma once

#include "audio/NodeAudioSnapshot.h"
#include "audio/OwnEnginePlugin.h"

#include <array>
#include <atomic>
#include <vector>
#include <cstdint>

namespace orvel
{

/** "orvel_slicer": sounds a Slicer node. Plays the slices of its current snapshot with eight
    voices (MIDI note 48 plays slice 0, each further note the next slice, every run of n notes
    an octave higher or lower), replaces whatever audio reaches the track, and marks the
    sounding slices in the snapshot's shared mask.

    Notes arrive in the block's MIDI and through a queue of 256 slots (at most 255 messages
    wait) that any thread may push into; writers are serialised by a spin lock, the audio thread
    reads without locking. The audio thread never allocates, frees, locks or waits. */
class SlicerPlugin : public OwnEnginePlugin<SlicerPlugin>
{
public:
    static constexpr const char* description = "Slicer Plugin";
    static constexpr const char* name = "Slicer";
    static constexpr const char* xmlTypeName = "orvel_slicer";

    static constexpr int numVoices = 8;
    static constexpr int queueSlots = 256;
    static constexpr int releaseSamples = 64;
    static constexpr int baseNote = 48;

    explicit SlicerPlugin (const engine::PluginCreationInfo&);
    ~SlicerPlugin() override;

    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Hands over a snapshot (message thread); voices pick it up at the next block. */
    void setAudioSnapshot (std::shared_ptr<const NodeAudioSnapshot> snapshot);
    /** Queues a short MIDI message for the audio thread (any thread); longer or empty
        messages, and messages that find the queue full, are dropped and counted. */
    void pushMidi (const juce::MidiMessage& message) noexcept;
    /** The messages queued and not yet taken by the audio thread, oldest first; they stay
        queued (message thread, for inspection while no block runs). */
    std::vector<juce::MidiMessage> getQueuedMessages() const;
    /** The number of slice starts of the handed-over snapshot (not the audio thread). */
    int getNumSlices() const;

    /** The node's linear output gain, 0 to 2 (any thread; read once per block). Values that
        are not finite are ignored. */
    void setGain (float newGain) noexcept;
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }

    std::uint64_t getNumDroppedMessages() const noexcept { return dropped.load (std::memory_order_relaxed); }
    double getDeviceSampleRate() const noexcept { return deviceRate.load (std::memory_order_relaxed); }

    /** The slice a note plays among n slices and its playback rate (2 to the octave). */
    static int sliceForNote (int note, int n) noexcept;
    static double rateForNote (int note, int n) noexcept;

    /** A voice's state as the audio thread left it (for tests; read while no block runs). */
    struct VoiceState
    {
        bool active = false;
        int sliceIndex = -1;
        std::int64_t start = 0, end = 0;
        double rate = 1.0, position = 0.0;
        float velocity = 1.0f;
        int note = -1;
        bool releasing = false;
        int releaseLeft = 0;
    };
    VoiceState getVoiceState (int index) const noexcept { return voices[(size_t) index]; }

private:
    struct QueuedMessage
    {
        std::uint8_t data[3] {};
        std::uint8_t numBytes = 0;
    };

    void handleMessage (const std::uint8_t* data, int numBytes, int n) noexcept;
    void startVoice (int note, int n, float velocity) noexcept;
    void releaseNote (int note) noexcept;
    void renderVoice (VoiceState& voice, juce::AudioBuffer<float>* dest, int s0, int numSamples) noexcept;

    NodeAudioSnapshotSlot slot;
    const NodeAudioSnapshot* current = nullptr;   // audio thread only
    std::array<VoiceState, numVoices> voices {};  // audio thread only
    std::atomic<double> deviceRate { 44100.0 };
    std::atomic<float> gain { 1.0f };

    std::array<QueuedMessage, queueSlots> queue {};
    juce::AbstractFifo fifo { queueSlots };
    juce::SpinLock writerLock;
    std::atomic<std::uint64_t> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (SlicerPlugin)
};

} // namespace orvel
