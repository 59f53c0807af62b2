/*
 * Converts a control's values between plain and normalised form, and builds its display text and
 * resolved value from those two conversions. getText and resolveValue pass plain input through
 * toNormalised and back, which makes it legal before use.
 */
#include "song/automation/ParameterDescriptor.h"

#include <cmath>
#include <cstdio>

namespace orvel::song
{

namespace
{
float clamp01 (float v) noexcept
{
    if (! std::isfinite (v))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

bool ParameterDescriptor::hasUsableSkew() const noexcept
{
    return std::isfinite (range.skew) && range.skew > 0.0f;
}

int ParameterDescriptor::nearestDiscreteIndex (float v) const noexcept
{
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < discreteValues.size(); ++i)
    {
        const float distance = std::abs (discreteValues[i] - v);
        if (best < 0 || distance < bestDistance)
        {
            best = (int) i;
            bestDistance = distance;
        }
    }
    return best;
}

float ParameterDescriptor::toNormalised (float plain) const noexcept
{
    // The default may itself be non-finite, hence the second check below; the negated range test
    // also catches NaN bounds.
    float v = std::isfinite (plain) ? plain : defaultValue;
    if (! (range.start < range.end))
        return 0.0f;
    if (! std::isfinite (v))
        return 0.0f;
    v = juce::jlimit (range.start, range.end, v);

    if (hasUsableSkew())
        return clamp01 (range.convertTo0to1 (v));
    return clamp01 ((v - range.start) / (range.end - range.start));
}

float ParameterDescriptor::fromNormalised (float normalised) const noexcept
{
    const float n = clamp01 (normalised);
    float value = hasUsableSkew() ? range.convertFrom0to1 (n) : range.start + (range.end - range.start) * n;

    // Listed values take precedence over rounding, whatever the kind. Without a list, a Discrete
    // control over 0..10 turns 0.26 into 2.6 and then 3.
    if (const int index = nearestDiscreteIndex (value); index >= 0)
        value = discreteValues[(size_t) index];
    else if (kind != ParameterKind::Continuous)
        value = std::round (value);

    return range.snapToLegalValue (value);
}

juce::String ParameterDescriptor::getText (float plain) const
{
    const float v = fromNormalised (toNormalised (plain));
    if (textFunction)
        return textFunction (v);

    if (kind == ParameterKind::Choice)
    {
        // Without listed values the label index counts whole steps from the range start: in a
        // range from 2, value 4 selects label 2.
        const int index = discreteValues.empty() ? (int) std::round (v - range.start) : nearestDiscreteIndex (v);
        if (index >= 0 && index < choiceLabels.size())
            return choiceLabels[index];
    }
    else if (kind == ParameterKind::Toggle)
    {
        return v >= 0.5f ? "On" : "Off";
    }

    char text[64];
    std::snprintf (text, sizeof (text), kind == ParameterKind::Continuous ? "%.2f" : "%.0f", (double) v);
    juce::String result (text);
    if (unit.isNotEmpty())
        result << " " << unit;
    return result;
}

ResolvedParameterValue ParameterDescriptor::resolveValue (float base, std::optional<float> first, std::optional<float> second,
                                                          std::optional<float> override, float offset) const noexcept
{
    ResolvedParameterValue r;
    r.baseValue = fromNormalised (toNormalised (base));
    float n = toNormalised (r.baseValue);

    if (first.has_value() && std::isfinite (*first))
    {
        n = juce::jlimit (0.0f, 1.0f, *first);
        r.usedFirst = true;
    }
    if (second.has_value() && std::isfinite (*second))
    {
        n = juce::jlimit (0.0f, 1.0f, *second);
        r.usedSecond = true;
    }
    // Only the reported value is snapped; n keeps the exact automation position for the steps
    // below.
    r.automatedValue = fromNormalised (n);

    if (override.has_value() && std::isfinite (*override))
    {
        n = juce::jlimit (0.0f, 1.0f, *override);
        r.usedOverride = true;
    }
    r.overriddenValue = fromNormalised (n);

    r.offset = std::isfinite (offset) ? offset : 0.0f;
    // The offset adds to the unsnapped n. For a 0..1 toggle without listed values, automation at
    // 0.4 reports 0, yet an offset of 0.2 makes 0.6, which rounds to 1.
    r.outputValue = fromNormalised (clamp01 (n + r.offset));
    return r;
}

} // namespace orvel::song
