/*
 * Keeps a target's unmodulated base value apart from its summed modulation, and clamps when a base
 * is stored or the current value is read. The sum itself is not clamped, so opposite routes can
 * cancel out whatever their order.
 */
#include "composition/modulation/ModTarget.h"

#include <cmath>

namespace orvel
{

ModTarget::ModTarget (const juce::String& targetId, const juce::String& targetDisplayName, float minimumValue,
                      float maximumValue, float defaultValueToUse)
    : id (targetId),
      displayName (targetDisplayName),
      minimum (minimumValue),
      maximum (maximumValue),
      defaultValue (defaultValueToUse),
      baseValue (defaultValueToUse)
{
}

float ModTarget::scaleModulation (float amount) const noexcept
{
    // A range of 20..220 and an amount of -0.25 give -50; the minimum is not added, because this
    // is a change and not a position.
    return (getMaximum() - getMinimum()) * amount;
}

void ModTarget::setBaseValue (float value) noexcept
{
    // A NaN fails both comparisons below and would otherwise be stored unclamped.
    if (! std::isfinite (value))
        return;

    const float low = getMinimum();
    const float high = getMaximum();
    baseValue.store (value < low ? low : (value > high ? high : value), std::memory_order_relaxed);
}

float ModTarget::getCurrentValue() const noexcept
{
    const float base = getBaseValue();
    const float x = base + getModulation();

    // A modulation that is not finite (a broken source or input) must not reach parameters.
    if (! std::isfinite (x))
        return base;

    const float low = getMinimum();
    const float high = getMaximum();
    return x < low ? low : (x > high ? high : x);
}

} // namespace orvel
