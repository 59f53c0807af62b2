/*
 * Produces a modulation value from random draws, timed by the transport beat or by elapsed
 * seconds. advance adds the collected offsets to the stored rate and smoothness, clamps both, and
 * lets the mode decide when to draw. In the two beat-driven modes it draws only when the cycle
 * number rises above lastCycle, which syncToTransport and reset also write. The offsets add up
 * until clearSourceParamModulation zeroes them, so that call has to come before each new round of
 * additions.
 */
#include "composition/modulation/RandomSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

RandomSource::RandomSource() : ModSource (randomKind)
{
    modmaths::seedFromRandomDevice (rng);
    // Value and target start equal, so smooth mode has nothing to glide to before its first new
    // target.
    value = target = draw();
}

void RandomSource::setRate (float cyclesPerBeat) noexcept
{
    if (std::isfinite (cyclesPerBeat))
        rate.store (cyclesPerBeat, std::memory_order_relaxed);
}

void RandomSource::setSmoothness (float amount) noexcept
{
    if (std::isfinite (amount))
        smoothness.store (amount, std::memory_order_relaxed);
}

void RandomSource::advance (double deltaSeconds)
{
    const double r = modmaths::clampSetting ((double) getRate() + rateOffset, minRate, maxRate);
    const double s = modmaths::clampSetting ((double) getSmoothness() + smoothnessOffset, 0.0f, 1.0f);
    const int currentMode = getMode();

    if (currentMode == noise)
    {
        const float u = draw();
        target = u;
        // The share of the gap closed grows with elapsed time: 0.5 ms at smoothness 0 gives 0.5,
        // and 1 ms or more lands on the draw. Smoothness 1 gives 0, which freezes the value.
        const float c = modmaths::clampSetting (deltaSeconds * 1000.0 * (1.0 - s), 0.0f, 1.0f);
        value = value + (u - value) * c;
        return;
    }
    if (currentMode != smoothMode && currentMode != sampleAndHold)
        return;

    const double pos = (beat > 0.0 ? beat : 0.0) * r;
    if (! std::isfinite (pos))
        return;
    // Beat 2.6 at rate 2 is position 5.2: cycle 5, phase 0.2.
    const auto cycle = modmaths::floorToInt64Saturated (pos);

    // A cycle number that went down (the transport jumped back) is stored without a draw.
    if (currentMode == smoothMode)
    {
        // However many cycles went by since the last advance, one draw is made.
        if (lastCycle < cycle)
            target = draw();
        lastCycle = cycle;
        phase = pos - std::floor (pos);
        const float c = modmaths::clampSetting (deltaSeconds * 10.0 * (1.0 - s), 0.0f, 1.0f);
        value = value + (target - value) * c;
        return;
    }

    if (lastCycle < cycle)
        value = draw();
    lastCycle = cycle;
    phase = pos - std::floor (pos);
}

void RandomSource::syncToTransport (double newBeat, double newTempo)
{
    tempo = newTempo;
    const double pos = (double) getRate() * (newBeat > 0.0 ? newBeat : 0.0);
    if (! std::isfinite (pos))
        return;
    phase = pos - std::floor (pos);
    lastCycle = modmaths::floorToInt64Saturated (pos);
}

void RandomSource::reset()
{
    phase = 0.0;
    lastCycle = 0;
    value = target = draw();
}

void RandomSource::setSeed (std::uint64_t seed)
{
    rng.seed (seed);
    // Drawn at once, so no number from before the reseed stays visible. lastCycle is kept, so the
    // reseed does not itself count as a new cycle.
    value = target = draw();
}

std::vector<ModSource::SourceParam> RandomSource::getModulatableSourceParams() const
{
    return {
        { "rate", "Rate", minRate, maxRate, 1.0f, [this] { return getRate(); } },
        { "smoothness", "Smooth", 0.0f, 1.0f, 0.0f, [this] { return getSmoothness(); } },
    };
}

void RandomSource::clearSourceParamModulation()
{
    rateOffset = smoothnessOffset = 0.0f;
}

void RandomSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    if (! std::isfinite (amount))
        return;
    if (paramId == "rate")
        rateOffset += amount;
    else if (paramId == "smoothness")
        smoothnessOffset += amount;
}

juce::ValueTree RandomSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (randomKind), nullptr);
    tree.setProperty ("mode", getMode(), nullptr);
    tree.setProperty ("rate", (double) getRate(), nullptr);
    tree.setProperty ("smoothness", (double) getSmoothness(), nullptr);
    return tree;
}

void RandomSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setMode (readTreeInt (tree, "mode", sampleAndHold));
    setRate (readTreeFloat (tree, "rate", 1.0f));
    setSmoothness (readTreeFloat (tree, "smoothness", 0.0f));
}

} // namespace orvel
