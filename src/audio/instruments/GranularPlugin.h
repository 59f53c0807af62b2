#pragma once

#include "audio/NodeAudioSnapshot.h"
#include "audio/OwnEnginePlugin.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{

/** "orvel_granular": sounds a Granular node. Mixes up to 64 short grains read from its current
    snapshot into the track (replacing whatever audio reaches it), started either on a density
    clock while the transport plays (mode 0) or by notes (any other mode: note 60 plays at the
    node's pitch).

    The grain settings are single-word atomics that the clock thread or the message thread write
    and the audio thread reads once per block. Notes arrive in the block's MIDI and through a
    queue of 256 slots (at most 255 messages wait) that any thread may push into; writers are
    serialised by a spin lock, the audio thread reads without locking. The audio thread never
    allocates, frees, locks or waits. */
class GranularPlugin : public OwnEnginePlugin<GranularPlugin>
{
public:
    static constexpr const char* description = "Granular Plugin";
    static constexpr const char* name = "Granular";
    static constexpr const char* xmlTypeName = "orvel_granular";

    static constexpr int numGrains = 64;
    static constexpr int queueSlots = 256;
    static constexpr int minGrainLength = 4;
    static constexpr std::uint32_t initialGeneratorState = 12345u;

    enum EnvelopeType
    {
        hannEnvelope = 0,
        triangleEnvelope = 1,
        trapezoidEnvelope = 2
    };

    /** One grain as the audio thread keeps it. */
    struct Grain
    {
        bool active = false;
        double start = 0.0;  // source sample the grain reads from
        int length = 0;      // output samples
        int age = 0;         // output samples rendered so far
        double rate = 1.0;   // source samples per output sample, before the sample-rate ratio
        float gain = 1.0f;
        float pan = 0.0f;    // -1 left .. 1 right
        bool reverse = false;
        int note = -1;       // -1 for free-running grains
    };

    /** A setting the node hands over, with the range and default of the node's parameter. */
    struct SettingRange
    {
        float minimum, maximum, defaultValue;
    };
    static constexpr SettingRange positionRange { 0.0f, 1.0f, 0.5f };
    static constexpr SettingRange grainSizeRange { 10.0f, 500.0f, 80.0f };
    static constexpr SettingRange densityRange { 0.5f, 100.0f, 10.0f };
    static constexpr SettingRange scatterRange { 0.0f, 1.0f, 0.1f };
    static constexpr SettingRange pitchRange { -24.0f, 24.0f, 0.0f };
    static constexpr SettingRange panSpreadRange { 0.0f, 1.0f, 0.5f };
    static constexpr SettingRange reverseProbRange { 0.0f, 1.0f, 0.0f };
    static constexpr SettingRange gainRange { 0.0f, 2.0f, 1.0f };

    explicit GranularPlugin (const engine::PluginCreationInfo&);
    ~GranularPlugin() override;

    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Hands over a snapshot (not the audio thread); grains read it from the next block on,
        sounding grains with their old starts wrapped into the new audio. */
    void setAudioSnapshot (std::shared_ptr<const NodeAudioSnapshot> snapshot);
    std::shared_ptr<const NodeAudioSnapshot> getAudioSnapshot() const { return loadNodeAudioSnapshot (slot); }

    /** Queues a short MIDI message for the audio thread (any thread); longer or empty messages,
        and messages that find the queue full, are dropped and counted. */
    void pushMidi (const juce::MidiMessage& message) noexcept;
    std::uint64_t getNumDroppedMessages() const noexcept { return dropped.load (std::memory_order_relaxed); }

    // The grain settings (any thread but the audio thread). Each value is clamped to its range;
    // a value that is not finite writes the setting's default.
    void setPosition (float value) noexcept { store (position, value, positionRange); }
    void setGrainSize (float milliseconds) noexcept { store (grainSize, milliseconds, grainSizeRange); }
    void setDensity (float grainsPerSecond) noexcept { store (density, grainsPerSecond, densityRange); }
    void setScatter (float value) noexcept { store (scatter, value, scatterRange); }
    void setPitch (float semitones) noexcept { store (pitch, semitones, pitchRange); }
    void setPanSpread (float value) noexcept { store (panSpread, value, panSpreadRange); }
    void setReverseProbability (float value) noexcept { store (reverseProb, value, reverseProbRange); }
    void setGain (float value) noexcept { store (gain, value, gainRange); }

    float getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    float getGrainSize() const noexcept { return grainSize.load (std::memory_order_relaxed); }
    float getDensity() const noexcept { return density.load (std::memory_order_relaxed); }
    float getScatter() const noexcept { return scatter.load (std::memory_order_relaxed); }
    float getPitch() const noexcept { return pitch.load (std::memory_order_relaxed); }
    float getPanSpread() const noexcept { return panSpread.load (std::memory_order_relaxed); }
    float getReverseProbability() const noexcept { return reverseProb.load (std::memory_order_relaxed); }
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }

    /** 0 free-running, any other value note-triggered. A change raises the reset request. */
    void setMode (int newMode) noexcept;
    int getMode() const noexcept { return mode.load(); }
    /** 0 Hann, 1 triangle, 2 trapezoid, any other value flat. */
    void setEnvelopeType (int type) noexcept { envelopeType.store (type, std::memory_order_relaxed); }
    int getEnvelopeType() const noexcept { return envelopeType.load (std::memory_order_relaxed); }
    /** Whether the transport plays; going from playing to stopped raises the reset request. */
    void setPlaying (bool isPlaying) noexcept;
    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    /** Cuts every grain and restarts the density clock at the next block. */
    void requestReset() noexcept { resetRequested.store (true); }
    bool isResetPending() const noexcept { return resetRequested.load(); }

    /** The generator state the next block starts from (before an offline render, so that renders
        repeat). */
    void setGeneratorState (std::uint32_t newState) noexcept;

    double getDeviceSampleRate() const noexcept { return deviceRate.load (std::memory_order_relaxed); }

    // Display values the audio thread writes after every block.
    /** Bit g is set while grain g sounds. */
    std::uint64_t getActiveGrainMask() const noexcept { return activeGrainMask.load (std::memory_order_relaxed); }
    /** The mean read start (0..1 of the audio) of the sounding grains; kept while none sounds. */
    float getMeanGrainPosition() const noexcept { return meanGrainPosition.load (std::memory_order_relaxed); }

    /** A grain as the audio thread left it (for tests; read while no block runs). */
    Grain getGrain (int index) const noexcept { return grains[(size_t) index]; }

    /** The envelope of a type at a progress v (0..1) through the grain. */
    static float envelopeAt (int type, float v) noexcept;

private:
    struct QueuedMessage
    {
        std::uint8_t data[3] {};
        std::uint8_t numBytes = 0;
    };

    static void store (std::atomic<float>& field, float value, SettingRange range) noexcept;

    float nextDraw() noexcept;
    void startGrain (int note, float grainGain, double grainRate) noexcept;
    void handleMessage (const std::uint8_t* data, int numBytes) noexcept;
    void runDensityClock (int numSamples) noexcept;
    void renderGrain (Grain& grain, juce::AudioBuffer<float>* dest, int s0, int numSamples, double ratio,
                      int envelope, float playerGain) noexcept;
    void publishDisplayValues() noexcept;

    NodeAudioSnapshotSlot slot;
    const NodeAudioSnapshot* current = nullptr;  // audio thread only
    std::array<Grain, numGrains> grains {};      // audio thread only
    double countdown = 0.0;                      // audio thread only
    std::uint32_t generator = initialGeneratorState;  // audio thread only

    std::atomic<double> deviceRate { 44100.0 };
    std::atomic<bool> countdownResetRequested { false };
    std::atomic<std::uint32_t> pendingGeneratorState { 0 };
    std::atomic<bool> generatorStatePending { false };

    std::atomic<float> position { positionRange.defaultValue }, grainSize { grainSizeRange.defaultValue },
        density { densityRange.defaultValue }, scatter { scatterRange.defaultValue }, pitch { pitchRange.defaultValue },
        panSpread { panSpreadRange.defaultValue }, reverseProb { reverseProbRange.defaultValue },
        gain { gainRange.defaultValue };
    std::atomic<int> mode { 0 };
    std::atomic<int> envelopeType { hannEnvelope };
    std::atomic<bool> playing { false };
    std::atomic<bool> resetRequested { false };

    std::atomic<std::uint64_t> activeGrainMask { 0 };
    std::atomic<float> meanGrainPosition { 0.0f };

    std::array<QueuedMessage, queueSlots> queue {};
    juce::AbstractFifo fifo { queueSlots };
    juce::SpinLock writerLock;
    std::atomic<std::uint64_t> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (GranularPlugin)
};

} // namespace orvel
