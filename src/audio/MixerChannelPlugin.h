#pragma once

#include "audio/OwnEnginePlugin.h"

#include <array>
#include <atomic>

namespace orvel
{

/** "orvel_mixer_channel": applies the gain, pan, mute and solo of the Mixer channels a source
    feeds, on the source's own track (before its volume-and-pan stage). Slot k mirrors Mixer
    channel k for this track; a track feeding several channels is scaled by the sum of their
    factors, and a track with no audible slot is silenced. Samples that are not finite become 0
    before anything is scaled, and each slot meters the block's peak times its factors.

    The slots and flags are written from the message thread (and the song automation) while the
    audio thread runs; each is its own relaxed atomic, read once per slot per block. The meters
    are written by the audio thread. Nothing is saved in the plug-in's state: the Mixer node's
    save tree holds the channel settings. */
class MixerChannelPlugin : public OwnEnginePlugin<MixerChannelPlugin>
{
public:
    static constexpr const char* description = "Mixer Channel Plugin";
    static constexpr const char* name = "Mixer Channel";
    static constexpr const char* xmlTypeName = "orvel_mixer_channel";

    static constexpr int numSlots = 16;
    /** A slot's linear gain must be above this to be heard. */
    static constexpr float audibleGain = 1.0e-4f;

    struct Meter
    {
        float left = 0.0f, right = 0.0f;
    };

    explicit MixerChannelPlugin (const engine::PluginCreationInfo&);

    void applyToBuffer (const engine::PluginRenderContext&) override;

    // Writers. An index outside 0..15 is ignored; a value that is not finite is ignored.
    void setSlotActive (int slot, bool active) noexcept;
    /** Linear factor; negative values count as 0. */
    void setSlotGain (int slot, float gain) noexcept;
    /** From the Mixer channel's level: 10^(dB/20) above -100 dB, else 0. */
    void setSlotGainDb (int slot, float gainDb) noexcept;
    /** -1 (left) .. 1 (right); clamped. */
    void setSlotPan (int slot, float pan) noexcept;
    void setSlotMuted (int slot, bool muted) noexcept;
    void setSlotSoloed (int slot, bool soloed) noexcept;
    /** Some channel of the Mixer is soloed (on any track). */
    void setAnySolo (bool anySolo) noexcept { anySoloFlag.store (anySolo, std::memory_order_relaxed); }

    bool isSlotActive (int slot) const noexcept;
    float getSlotGain (int slot) const noexcept;
    float getSlotPan (int slot) const noexcept;
    bool isSlotMuted (int slot) const noexcept;
    bool isSlotSoloed (int slot) const noexcept;
    bool isAnySolo() const noexcept { return anySoloFlag.load (std::memory_order_relaxed); }
    bool hasActiveSlots() const noexcept;

    /** The slot's output peak (left, right) of the last block; (0, 0) while inactive. */
    Meter getSlotMeter (int slot) const noexcept;

private:
    struct Slot
    {
        std::atomic<float> gain { 1.0f }, pan { 0.0f };
        std::atomic<bool> muted { false }, soloed { false }, active { false };
        std::atomic<float> meterLeft { 0.0f }, meterRight { 0.0f };
    };

    static bool isValidSlot (int slot) noexcept { return (unsigned) slot < (unsigned) numSlots; }

    std::array<Slot, numSlots> slots;
    std::atomic<bool> anySoloFlag { false };

    JUCE_DECLARE_NON_COPYABLE (MixerChannelPlugin)
};

} // namespace orvel
