/*
 * Keeps a phase in cycles and turns it into a waveform value whenever the output is read. Each
 * advance either derives the phase from the inherited beat, when synced, or adds rate times
 * elapsed seconds, when free. Both paths also watch for a cycle boundary, where sample and hold
 * draws a new held value. Rate modulation lives in a separate offset added during the free
 * advance, so the stored frequency stays as the user set it.
 */
#include "composition/modulation/LFOSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

namespace
{
struct LfoDivisionRow
{
    const char* name;
    double beats;
};

// The row index is what noteDivision stores and toValueTree saves, so reordering rows changes the
// meaning of saved trees. Dotted rows last 1.5 times the plain length and T rows two thirds of it:
// "1/4T" is 2/3 of a beat.
constexpr LfoDivisionRow lfoDivisionRows[LFOSource::numNoteDivisions] = {
    { "1/1", 4.0 },         { "1/2", 2.0 },          { "1/4.", 1.5 },         { "1/4", 1.0 },
    { "1/8.", 0.75 },       { "1/4T", 2.0 / 3.0 },   { "1/8", 0.5 },          { "1/16.", 0.375 },
    { "1/8T", 1.0 / 3.0 },  { "1/16", 0.25 },        { "1/16T", 1.0 / 6.0 },  { "1/32", 0.125 },
};
} // namespace

double LFOSource::noteDivisionBeats (int index) noexcept
{
    // setNoteDivision stores its index unchecked, so the range is enforced here; the fallback of
    // one beat also keeps the divisor in the synced paths away from zero.
    if (index < 0 || index >= numNoteDivisions)
        return 1.0;
    return lfoDivisionRows[index].beats;
}

juce::StringArray LFOSource::getNoteDivisionNames()
{
    juce::StringArray names;
    for (const auto& row : lfoDivisionRows)
        names.add (row.name);
    return names;
}

LFOSource::LFOSource() : ModSource (lfoKind)
{
    modmaths::seedFromRandomDevice (rng);
}

void LFOSource::setFrequency (float hertz) noexcept
{
    if (std::isfinite (hertz))
        frequency.store (hertz, std::memory_order_relaxed);
}

void LFOSource::setPhaseOffset (float cycles) noexcept
{
    if (std::isfinite (cycles))
        phaseOffset.store (cycles, std::memory_order_relaxed);
}

float LFOSource::shapeAt (double p) const noexcept
{
    double v = 0.0;
    switch (getWaveform())
    {
        case sine: v = std::sin (juce::MathConstants<double>::twoPi * p); break;
        case triangle: v = p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0); break;
        case square: v = p < 0.5 ? 1.0 : -1.0; break;
        case sawUp: v = 2.0 * p - 1.0; break;
        case sawDown: v = 1.0 - 2.0 * p; break;
        case sampleAndHold: v = (double) heldValue; break;
        default: v = 0.0; break;
    }
    // Applied after the switch so it covers the held sample too: -1 becomes 0, 0 becomes 0.5 and 1
    // stays 1.
    if (isUnipolar())
        v = (v + 1.0) * 0.5;
    return (float) v;
}

float LFOSource::getValue() const
{
    // Floored wrap: a negative or huge phase offset still reads a phase in 0..1.
    return shapeAt (modmaths::wrapUnit ((double) getPhaseOffset() + phase));
}

float LFOSource::getValueAtRate (float rateMultiplier) const
{
    if (rateMultiplier == 1.0f)
        return getValue();
    // Only the running phase is scaled, not the offset: phase 0.75 with no offset at multiplier 2
    // gives 1.5, read at 0.5.
    return shapeAt (modmaths::wrapUnit ((double) rateMultiplier * phase + (double) getPhaseOffset()));
}

void LFOSource::advance (double deltaSeconds)
{
    if (isSynced())
    {
        // Beat 1.25 at "1/8" gives b = 2.5, so phase 0.5 in cycle 2. Beat -0.25 at "1/4" gives
        // -0.25, lifted to phase 0.75 in cycle -1.
        const double b = beat / noteDivisionBeats (getNoteDivision());
        if (! std::isfinite (b))
            return;
        phase = b - std::trunc (b);
        if (phase < 0.0)
            phase += 1.0;
        const double cycle = std::floor (b);
        // A step backwards draws nothing, but lastCycle still follows it, so playing forward again
        // draws at the next boundary.
        if (getWaveform() == sampleAndHold && cycle > lastCycle)
            heldValue = drawBipolarUniform (rng);
        lastCycle = cycle;
        return;
    }

    // The sum is clamped rather than either part: 39 Hz with an offset of 5 runs at 40.
    const float rate = modmaths::clampSetting ((double) getFrequency() + (double) frequencyOffset, minFrequency, maxFrequency);
    const double moved = phase + (double) rate * deltaSeconds;
    if (! std::isfinite (moved))
        return;
    // One draw however many cycles a long step spans.
    if (getWaveform() == sampleAndHold && std::floor (moved) > std::floor (phase))
        heldValue = drawBipolarUniform (rng);
    // From phase 0.9, 2 Hz over 0.1 s moves to 1.1, which passes one boundary and wraps to 0.1.
    phase = modmaths::wrapUnit (moved);
}

void LFOSource::syncToTransport (double newBeat, double newTempo)
{
    tempo = newTempo;
    if (! isSynced())
        return;
    const double b = newBeat / noteDivisionBeats (getNoteDivision());
    if (std::isfinite (b))
        phase = std::fmod (b, 1.0);
}

void LFOSource::reset()
{
    phase = 0.0;
    heldValue = 0.0f;
}

void LFOSource::setSeed (std::uint64_t seed)
{
    rng.seed (seed);
}

std::vector<ModSource::SourceParam> LFOSource::getModulatableSourceParams() const
{
    // The lambda captures this, so the returned list must not outlive the source. It reads the
    // base frequency without the offset.
    return { { "frequency", "Rate", minFrequency, maxFrequency, 1.0f, [this] { return getFrequency(); } } };
}

void LFOSource::clearSourceParamModulation()
{
    frequencyOffset = 0.0f;
}

void LFOSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    // Amounts are in hertz and add up, so several modulators can share the parameter;
    // clearSourceParamModulation must run before a new round or the offset keeps growing.
    if (paramId == "frequency" && std::isfinite (amount))
        frequencyOffset += amount;
}

juce::ValueTree LFOSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (lfoKind), nullptr);
    tree.setProperty ("frequency", (double) getFrequency(), nullptr);
    tree.setProperty ("waveform", getWaveform(), nullptr);
    tree.setProperty ("phaseOffset", (double) getPhaseOffset(), nullptr);
    tree.setProperty ("unipolar", isUnipolar(), nullptr);
    tree.setProperty ("syncMode", getSyncMode(), nullptr);
    tree.setProperty ("noteDivision", getNoteDivision(), nullptr);
    return tree;
}

void LFOSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setFrequency (readTreeFloat (tree, "frequency", 1.0f));
    setWaveform (readTreeInt (tree, "waveform", sine));
    setPhaseOffset (readTreeFloat (tree, "phaseOffset", 0.0f));
    setUnipolar (readTreeBool (tree, "unipolar", false));
    setSyncMode (readTreeInt (tree, "syncMode", 0));
    setNoteDivision (readTreeInt (tree, "noteDivision", 3));
}

} // namespace orvel
