#pragma once

#include "song/model/ParameterAddress.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvel::song
{

/** Who plays a control's automation. */
enum class ParameterScope : std::int32_t
{
    Composition = 0, // a composition node parameter the song compiler renders into clips
    Live = 1,        // a live engine or mix control that song playback drives and Record to Song captures
    Special = 2      // handled by other means (a node's state selection, the song tempo)
};

/** How a control's values step. */
enum class ParameterKind : std::int32_t
{
    Continuous = 0,
    Discrete = 1,
    Choice = 2,
    Toggle = 3
};

/** What resolveValue made of a base value, automation, an override and an offset. */
struct ResolvedParameterValue
{
    float baseValue = 0.0f;       // plain, made legal
    float automatedValue = 0.0f;  // plain
    float overriddenValue = 0.0f; // plain
    float offset = 0.0f;          // normalised
    float outputValue = 0.0f;     // plain
    bool usedFirst = false;
    bool usedSecond = false;
    bool usedOverride = false;
};

/** The static description of one automatable control and the conversions between its plain
    values and the 0..1 values automation envelopes store. The conversions are pure functions of
    the descriptor and may be called on any thread; they never fail: non-finite input falls back
    to the default (plain) or 0 (normalised), an empty range converts to 0, every result is
    clamped, and a skew that is not a positive number (as hosted plug-ins may report) acts as 1. */
struct ParameterDescriptor
{
    ParameterAddress address;
    juce::String label;
    juce::String group;
    juce::String unit;
    juce::NormalisableRange<float> range { 0.0f, 1.0f };
    ParameterScope scope = ParameterScope::Composition;
    ParameterKind kind = ParameterKind::Continuous;
    float defaultValue = 0.0f;
    bool automatable = true;
    bool recordable = true;
    bool shared = false;
    juce::StringArray choiceLabels;
    /** Plain values in the order given; when not empty every converted value snaps to one. */
    std::vector<float> discreteValues;
    std::function<juce::String (float)> textFunction;

    float toNormalised (float plain) const noexcept;
    float fromNormalised (float normalised) const noexcept;
    juce::String getText (float plain) const;
    /** The base made legal, then the first and second normalised values (the second wins), an
        override and an offset on top; absent or non-finite values are not used. */
    ResolvedParameterValue resolveValue (float base, std::optional<float> first, std::optional<float> second,
                                         std::optional<float> override, float offset) const noexcept;

private:
    bool hasUsableSkew() const noexcept;
    /** The index of the discrete value nearest to v (ties: the earlier); -1 when there are none. */
    int nearestDiscreteIndex (float v) const noexcept;
};

} // namespace orvel::song
