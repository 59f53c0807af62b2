#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace orvel
{

/** Something a modulation route can move: a named value with a range, a default, an unmodulated
    base value and the modulation the routes added in the current evaluation step. The owner reads
    getCurrentValue.

    The base value and the modulation are written by the thread that evaluates the matrix and may be
    read for display on the message thread, so each is a relaxed atomic; writes never overlap, so
    addModulation needs no atomic increment. Nothing here allocates. */
class ModTarget
{
public:
    ModTarget (const juce::String& targetId, const juce::String& targetDisplayName, float minimumValue,
               float maximumValue, float defaultValueToUse);
    virtual ~ModTarget() = default;

    virtual float getMinimum() const noexcept { return minimum; }
    virtual float getMaximum() const noexcept { return maximum; }
    /** The change a route amount (depth x shaped source value) makes: the range's width times it. */
    virtual float scaleModulation (float amount) const noexcept;

    /** Stores the value clamped to the range; a value that is not finite is ignored. */
    void setBaseValue (float value) noexcept;
    float getBaseValue() const noexcept { return baseValue.load (std::memory_order_relaxed); }
    void addModulation (float delta) noexcept
    {
        modulation.store (modulation.load (std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
    void resetModulation() noexcept { modulation.store (0.0f, std::memory_order_relaxed); }
    float getModulation() const noexcept { return modulation.load (std::memory_order_relaxed); }

    /** Base plus modulation, clamped to the range; the base value when the sum is not finite. */
    float getCurrentValue() const noexcept;

    /** The unit the value is shown in ("dB", "Hz", "BPM"; empty for a plain number). Set before
        the target is registered; read for display on the message thread. */
    void setUnit (const juce::String& newUnit) { unit = newUnit; }
    const juce::String& getUnit() const noexcept { return unit; }

    bool hasActiveRoutes() const noexcept { return activeRoutes.load (std::memory_order_relaxed); }
    /** Set and cleared by the matrix's route resolution. */
    void setHasActiveRoutes (bool active) noexcept { activeRoutes.store (active, std::memory_order_relaxed); }

    const juce::String id;
    const juce::String displayName;
    const float minimum;
    const float maximum;
    const float defaultValue;

private:
    juce::String unit;
    std::atomic<float> baseValue;
    std::atomic<float> modulation { 0.0f };
    std::atomic<bool> activeRoutes { false };

    JUCE_DECLARE_NON_COPYABLE (ModTarget)
};

} // namespace orvel
