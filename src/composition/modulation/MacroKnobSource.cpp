/*
 * Outputs a stored knob position plus a modulation offset, with no running state of its own. The
 * setter and the modulation calls only store or accumulate, and the range is enforced when the
 * value is read.
 */
#include "composition/modulation/MacroKnobSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

MacroKnobSource::MacroKnobSource() : ModSource (macroKnobKind)
{
}

float MacroKnobSource::getValue() const
{
    // Clamping the sum before centring keeps the output in range: 0.8 with an offset of 0.5 reads
    // as 1. When centred, 0.25 becomes -0.5.
    const float x = modmaths::clampSetting ((double) getKnobValue() + valueOffset, 0.0f, 1.0f);
    return isCentred() ? 2.0f * x - 1.0f : x;
}

void MacroKnobSource::setKnobValue (float newValue) noexcept
{
    if (std::isfinite (newValue))
        value.store (newValue, std::memory_order_relaxed);
}

std::vector<ModSource::SourceParam> MacroKnobSource::getModulatableSourceParams() const
{
    return { { "value", "Value", 0.0f, 1.0f, 0.0f, [this] { return getKnobValue(); } } };
}

void MacroKnobSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    // Offsets accumulate until clearSourceParamModulation, so a round of modulation starts with
    // that call.
    if (paramId == "value" && std::isfinite (amount))
        valueOffset += amount;
}

juce::ValueTree MacroKnobSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (macroKnobKind), nullptr);
    // The base value is saved without valueOffset, so passing modulation never becomes part of the
    // setting.
    tree.setProperty ("value", (double) getKnobValue(), nullptr);
    tree.setProperty ("midiCC", getMidiCC(), nullptr);
    tree.setProperty ("centred", isCentred(), nullptr);
    return tree;
}

void MacroKnobSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setKnobValue (readTreeFloat (tree, "value", 0.0f));
    setMidiCC (readTreeInt (tree, "midiCC", -1));
    setCentred (readTreeBool (tree, "centred", false));
}

} // namespace orvel
