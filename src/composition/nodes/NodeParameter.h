#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace orvel
{

/** One modulatable parameter of a node.

    Readers use the effective value: value + modulation, clamped to minimum..maximum. User edits,
    presets and saved state write only the value; the modulation matrix writes only the
    modulation offset. Both are atomics: the message thread and the clock thread write them and
    the clock thread reads them while it ticks. */
class NodeParameter
{
public:
    NodeParameter (juce::String parameterId, juce::String name, float minValue, float maxValue, float defaultVal);

    NodeParameter (const NodeParameter&) = delete;
    NodeParameter& operator= (const NodeParameter&) = delete;

    const juce::String displayName;
    const juce::String id;
    const float minimum;
    const float maximum;
    const float defaultValue;

    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }
    float getModulation() const noexcept { return modulation.load (std::memory_order_relaxed); }

    /** value + modulation, clamped to minimum..maximum. */
    float getEffectiveValue() const noexcept;

    /** Sets the value clamped to minimum..maximum; a value that is not finite is ignored. */
    void setValue (float newValue) noexcept;

    /** Sets the modulation offset unclamped (the clamp happens on reading); a value that is not
        finite is ignored. */
    void setModulation (float newModulation) noexcept;

private:
    std::atomic<float> value;
    std::atomic<float> modulation { 0.0f };
};

} // namespace orvel
