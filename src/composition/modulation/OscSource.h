#pragma once

#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** Follows the float values sent to one OSC address, mapped from an input range to 0..1 (or
    -1..1 when bipolar), with an optional one-pole glide. While learning is armed the next
    message teaches the address instead of moving the value.

    Values and the address arrive on the message thread while the matrix holds its lock; the
    learn flag is atomic so the panel can arm and read it. */
class OscSource : public ModSource
{
public:
    OscSource();

    float getValue() const override { return current; }
    void advance (double deltaSeconds) override;
    void reset() override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override { smoothingOffset = 0.0f; }
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    const juce::String& getAddress() const noexcept { return address; }
    void setAddress (const juce::String& newAddress) { address = newAddress; }
    float getRangeMin() const noexcept { return rangeMin.load (std::memory_order_relaxed); }
    float getRangeMax() const noexcept { return rangeMax.load (std::memory_order_relaxed); }
    /** Finite ends only; either end that is not finite leaves the range as it was. */
    void setRange (float minimum, float maximum) noexcept;
    bool isBipolar() const noexcept { return bipolar.load (std::memory_order_relaxed); }
    void setBipolar (bool shouldBeBipolar) noexcept { bipolar.store (shouldBeBipolar, std::memory_order_relaxed); }
    float getSmoothing() const noexcept { return smoothing.load (std::memory_order_relaxed); }
    /** Clamped to 0..1; not a number is ignored. */
    void setSmoothing (float amount) noexcept;

    void startLearning() noexcept { learning.store (true); }
    void cancelLearning() noexcept { learning.store (false); }
    bool isLearning() const noexcept { return learning.load(); }

    /** While learning: the address is learnt and the value not used. Otherwise a finite value
        for the followed address (exact match) becomes the target, mapped from the range. */
    void handleValue (const juce::String& incomingAddress, float value);

    /** A value mapped from the range: 0..1 (0 for an empty range), or -1..1 when bipolar. */
    float mapValue (float value) const noexcept;
    float getTarget() const noexcept { return target; }

private:
    juce::String address;
    std::atomic<float> rangeMin { 0.0f }, rangeMax { 1.0f };
    std::atomic<bool> bipolar { false };
    std::atomic<float> smoothing { 0.0f };
    float smoothingOffset = 0.0f;
    std::atomic<bool> learning { false };
    float current = 0.0f;
    float target = 0.0f;
};

} // namespace orvel
