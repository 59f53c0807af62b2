/*
 * Rendering cleans the block, measures its peaks once, and lets each active slot turn them and its
 * own settings into meter values and a left and right factor. The factors of audible slots are
 * summed and applied in one multiply per channel, or the range is cleared when no slot is audible.
 * Setters and rendering share nothing but relaxed atomics, so a block may see one setting already
 * new and another still old.
 */
#include "audio/MixerChannelPlugin.h"

#include "engine/DecibelGain.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvel
{

namespace
{

/** Replaces infinities and NaNs by 0, leaving everything else (denormals included) alone.
    Branch-free on the exponent bits so the loop vectorises. */
void zeroNonFinite (float* samples, int num) noexcept
{
    for (int i = 0; i < num; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        // An exponent of all ones marks an infinity or NaN and gives an empty mask. 1.0f is
        // 0x3f800000, so it keeps every bit.
        const std::uint32_t keep = (bits & 0x7f800000u) == 0x7f800000u ? 0u : 0xffffffffu;
        bits &= keep;
        std::memcpy (samples + i, &bits, sizeof bits);
    }
}

/** A slot's gain as the audio thread uses it: finite and not negative. */
float usableGain (float g) noexcept
{
    return std::isfinite (g) && g > 0.0f ? g : 0.0f;
}

float usablePan (float p) noexcept
{
    // The clamp also keeps 1 - p and 1 + p from going negative under the square roots in
    // applyToBuffer.
    return std::isfinite (p) ? juce::jlimit (-1.0f, 1.0f, p) : 0.0f;
}
} // namespace

MixerChannelPlugin::MixerChannelPlugin (const engine::PluginCreationInfo& info) : OwnEnginePlugin (info) {}

void MixerChannelPlugin::setSlotActive (int slot, bool active) noexcept
{
    // isValidSlot compares as unsigned, so -1 becomes a huge number and a single test rejects both
    // ends of the range.
    if (isValidSlot (slot))
        slots[(size_t) slot].active.store (active, std::memory_order_relaxed);
}

void MixerChannelPlugin::setSlotGain (int slot, float gain) noexcept
{
    // A value that is not finite leaves the previous gain in force rather than silencing the slot.
    if (isValidSlot (slot) && std::isfinite (gain))
        slots[(size_t) slot].gain.store (juce::jmax (0.0f, gain), std::memory_order_relaxed);
}

void MixerChannelPlugin::setSlotGainDb (int slot, float gainDb) noexcept
{
    // Only NaN is stopped here; infinities go through gainFromDb, and setSlotGain ignores a result
    // that is not finite.
    if (! std::isnan (gainDb))
        setSlotGain (slot, gainFromDb (gainDb));
}

void MixerChannelPlugin::setSlotPan (int slot, float pan) noexcept
{
    if (isValidSlot (slot) && std::isfinite (pan))
        slots[(size_t) slot].pan.store (juce::jlimit (-1.0f, 1.0f, pan), std::memory_order_relaxed);
}

void MixerChannelPlugin::setSlotMuted (int slot, bool muted) noexcept
{
    if (isValidSlot (slot))
        slots[(size_t) slot].muted.store (muted, std::memory_order_relaxed);
}

void MixerChannelPlugin::setSlotSoloed (int slot, bool soloed) noexcept
{
    if (isValidSlot (slot))
        slots[(size_t) slot].soloed.store (soloed, std::memory_order_relaxed);
}

bool MixerChannelPlugin::isSlotActive (int slot) const noexcept
{
    return isValidSlot (slot) && slots[(size_t) slot].active.load (std::memory_order_relaxed);
}

float MixerChannelPlugin::getSlotGain (int slot) const noexcept
{
    return isValidSlot (slot) ? slots[(size_t) slot].gain.load (std::memory_order_relaxed) : 0.0f;
}

float MixerChannelPlugin::getSlotPan (int slot) const noexcept
{
    return isValidSlot (slot) ? slots[(size_t) slot].pan.load (std::memory_order_relaxed) : 0.0f;
}

bool MixerChannelPlugin::isSlotMuted (int slot) const noexcept
{
    return isValidSlot (slot) && slots[(size_t) slot].muted.load (std::memory_order_relaxed);
}

bool MixerChannelPlugin::isSlotSoloed (int slot) const noexcept
{
    return isValidSlot (slot) && slots[(size_t) slot].soloed.load (std::memory_order_relaxed);
}

bool MixerChannelPlugin::hasActiveSlots() const noexcept
{
    // Only the active flags count, so a track whose slots are all muted still has active slots.
    for (const auto& s : slots)
        if (s.active.load (std::memory_order_relaxed))
            return true;
    return false;
}

MixerChannelPlugin::Meter MixerChannelPlugin::getSlotMeter (int slot) const noexcept
{
    if (! isValidSlot (slot))
        return {};
    const auto& s = slots[(size_t) slot];
    // The two sides are loaded separately, so they can come from neighbouring blocks.
    return { s.meterLeft.load (std::memory_order_relaxed), s.meterRight.load (std::memory_order_relaxed) };
}

void MixerChannelPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int start = rc.bufferStartSample;
    const int n = rc.bufferNumSamples;
    if (buffer == nullptr || n < 1)
        return;

    const int numChannels = buffer->getNumChannels();

    // Broken samples never leave this plug-in; getWritePointer also marks the buffer not clear.
    for (int ch = 0; ch < numChannels; ++ch)
        zeroNonFinite (buffer->getWritePointer (ch, start), n);

    // Measured after the cleaning, so no NaN reaches a meter, and before the scaling, which
    // overwrites the samples. With a single channel the right meter reads 0.
    const float peakL = numChannels > 0 ? buffer->getMagnitude (0, start, n) : 0.0f;
    const float peakR = numChannels > 1 ? buffer->getMagnitude (1, start, n) : 0.0f;

    // Read once so that all slots of this block are judged by the same solo state.
    const bool anySolo = anySoloFlag.load (std::memory_order_relaxed);
    float totalL = 0.0f, totalR = 0.0f;
    bool anyAudible = false;

    for (auto& s : slots)
    {
        if (! s.active.load (std::memory_order_relaxed))
        {
            // Without this an inactive slot would go on showing its last peak.
            s.meterLeft.store (0.0f, std::memory_order_relaxed);
            s.meterRight.store (0.0f, std::memory_order_relaxed);
            continue;
        }

        const float gain = usableGain (s.gain.load (std::memory_order_relaxed));
        const float p = usablePan (s.pan.load (std::memory_order_relaxed));
        // Centre is unity on both sides; panning only attenuates the far side.
        const float lawL = p > 0.0f ? std::sqrt (1.0f - p) : 1.0f;
        const float lawR = p < 0.0f ? std::sqrt (1.0f + p) : 1.0f;
        // Gain 0.8 at pan 0.75 gives 0.8 × √0.25 = 0.4 on the left and 0.8 on the right.
        const float fL = gain * lawL;
        const float fR = gain * lawR;

        // Stored before audibility is decided, so a muted or soloed-out slot still shows its
        // level.
        s.meterLeft.store (peakL * fL, std::memory_order_relaxed);
        s.meterRight.store (peakR * fR, std::memory_order_relaxed);

        // Mute wins over solo. The solo flag covers the whole Mixer, so a solo on another track
        // silences the unsoloed slots here.
        const bool audible = ! s.muted.load (std::memory_order_relaxed) && (! anySolo || s.soloed.load (std::memory_order_relaxed)) && gain > audibleGain;
        if (audible)
        {
            anyAudible = true;
            // Each slot would play the same signal, so adding factors equals mixing copies: two
            // centred slots at gain 1 scale the block by 2.
            totalL += fL;
            totalR += fR;
        }
    }

    if (anyAudible)
    {
        if (numChannels > 0 && totalL != 1.0f)
            juce::FloatVectorOperations::multiply (buffer->getWritePointer (0, start), totalL, n);
        if (numChannels > 1 && totalR != 1.0f)
            juce::FloatVectorOperations::multiply (buffer->getWritePointer (1, start), totalR, n);
        return;
    }

    // The whole buffer may be cleared only when this block fills it; otherwise samples outside the
    // range would be wiped as well.
    if (start == 0 && n == buffer->getNumSamples())
        buffer->clear(); // also marks the buffer clear
    else
        for (int ch = 0; ch < numChannels; ++ch)
            buffer->clear (ch, start, n);
}

} // namespace orvel
