/*
 * Gives the tempo target its limits and turns a modulation amount into a BPM offset, with all
 * three overrides switching between the full span and the drift range whenever one is set.
 */
#include "composition/modulation/TempoModTarget.h"

#include <cmath>

namespace orvel
{

TempoModTarget::TempoModTarget()
    : ModTarget ("global:tempo", "Global:Tempo (BPM)", lowestTempo, highestTempo, defaultTempo)
{
    setUnit ("BPM");
}

TempoModTarget::Range TempoModTarget::proposeDriftRange (double tempo) noexcept
{
    const double t = juce::jlimit (21.0, 299.0, std::isfinite (tempo) ? tempo : 120.0);
    const double d = juce::jmax (1.0, std::round (t / 6.0));
    // Tempo 21 gives d = 4 and a range of 20..25. Holding t to 21..299 leaves room on both sides,
    // so low stays below high after the cut.
    return { (float) juce::jmax (t - d, 20.0), (float) juce::jmin (t + d, 300.0) };
}

TempoModTarget::Range TempoModTarget::validDriftRange (double low, double high) noexcept
{
    if (std::isfinite (low) && std::isfinite (high) && low >= 20.0 && low < high && high <= 999.0)
        return { (float) low, (float) high };
    return {};
}

float TempoModTarget::getMinimum() const noexcept
{
    const auto range = getDriftRange();
    return range.isSet() ? range.low : lowestTempo;
}

float TempoModTarget::getMaximum() const noexcept
{
    const auto range = getDriftRange();
    return range.isSet() ? range.high : highestTempo;
}

float TempoModTarget::scaleModulation (float amount) const noexcept
{
    const auto range = getDriftRange();

    if (! range.isSet())
        return amount * (highestTempo - lowestTempo);

    // Holding the base inside the range keeps both distances from going negative. With 100..140
    // and base 110, amount 0.5 gives +15 and -0.5 gives -5.
    const float base = juce::jlimit (range.low, range.high, getBaseValue());
    return amount >= 0.0f ? amount * (range.high - base) : amount * (base - range.low);
}

} // namespace orvel
