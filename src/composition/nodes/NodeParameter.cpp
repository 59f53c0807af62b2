/*
 * Stores a parameter's value and modulation offset apart and joins them on reading, so removing
 * the modulation brings the set value back unchanged.
 */
#include "composition/nodes/NodeParameter.h"

#include <cmath>

namespace orvel
{

NodeParameter::NodeParameter (juce::String parameterId, juce::String name, float minValue, float maxValue, float defaultVal)
    : displayName (std::move (name)),
      id (std::move (parameterId)),
      minimum (minValue),
      maximum (maxValue),
      defaultValue (defaultVal),
      value (defaultVal)
{
}

float NodeParameter::getEffectiveValue() const noexcept
{
    // With a range of 0..1, value 0.9 and modulation 0.3 read as 1.0.
    return juce::jlimit (minimum, maximum, getValue() + getModulation());
}

void NodeParameter::setValue (float newValue) noexcept
{
    // The check comes first because clamping would let a NaN through.
    if (std::isfinite (newValue))
        value.store (juce::jlimit (minimum, maximum, newValue), std::memory_order_relaxed);
}

void NodeParameter::setModulation (float newModulation) noexcept
{
    if (std::isfinite (newModulation))
        modulation.store (newModulation, std::memory_order_relaxed);
}

} // namespace orvel
