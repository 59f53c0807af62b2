#pragma once

#include "composition/nodes/CompositionNode.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

/*  Small readers shared by the transformer kinds for their settings. */

/** The setting a kind's processing uses: the parameter's value plus its modulation, clamped to
    its range; the kind's own member when the node has no such parameter. */
inline float effectiveSetting (const CompositionNode& node, const char* parameterId, float member)
{
    if (const auto* p = node.findParameter (parameterId))
        return p->getEffectiveValue();
    return member;
}

/** The setting as saved and shown: the parameter's stored value without modulation, else the member. */
inline float storedSetting (const CompositionNode& node, const char* parameterId, float member)
{
    if (const auto* p = node.findParameter (parameterId))
        return p->getValue();
    return member;
}

/** A number with a fixed count of decimals, then trailing zeros and a trailing point removed:
    0.25 stays "0.25", 1.0 becomes "1". */
inline juce::String formatTrimmed (double value, int decimals)
{
    auto text = juce::String (value, decimals);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

/** The id of the learning kinds' temperature parameter, the t of temperatureExponent. */
inline constexpr const char* temperatureId = "temperature";

/** Probability weight of a learned count for a temperature t in 0..1: the count raised to
    1 / (t + 0.01) below 0.5 (frequent successors favoured strongly), to 1 - t + 0.01 from 0.5 up
    (nearly uniform at 1). Single precision; a weight beyond its range becomes infinite. */
inline float temperatureExponent (float t)
{
    return t < 0.5f ? 1.0f / (t + 0.01f) : 1.0f - t + 0.01f;
}

} // namespace orvel
