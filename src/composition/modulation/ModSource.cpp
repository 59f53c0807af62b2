/*
 * Holds what the modulation source kinds share: the table that turns a kind number into a default
 * name and a saved type text and back, do-nothing versions of the optional hooks, and the common
 * part of saving and loading. The kinds override the hooks they need and add their own keys to the
 * tree. The kind number is fixed at construction, so loading a tree fills in id, name and colour
 * index but leaves the kind alone.
 */
#include "composition/modulation/ModSource.h"

#include "base/TreeValues.h"
#include "composition/modulation/ModSourceColours.h"

namespace orvel
{

namespace
{
struct ModSourceKindRow
{
    const char* defaultName;
    const char* sourceType;
};

// Indexed by kind number, so the rows must keep the order of the Kind enum: row 2 serves
// stepSequencerKind.
constexpr ModSourceKindRow modSourceKindRows[ModSource::numKinds] = {
    { "LFO", "LFO" },
    { "Envelope", "Envelope" },
    { "Step Seq", "StepSequencer" },
    { "Random", "Random" },
    { "Follow", "EnvelopeFollower" },
    { "Side", "AudioSidechain" },
    { "Macro", "MacroKnob" },
    { "MIDI", "Midi" },
    { "MiniNotation", "MiniNotation" },
    { "OSC", "Osc" },
    { "Auto", "Automation" },
};
} // namespace

const juce::Identifier ModSource::treeType { "ModSource" };

juce::String ModSource::getDefaultName (int kindNumber)
{
    if (kindNumber < 0 || kindNumber >= numKinds)
        return {};
    return modSourceKindRows[kindNumber].defaultName;
}

juce::String ModSource::getSourceTypeName (int kindNumber)
{
    if (kindNumber < 0 || kindNumber >= numKinds)
        return {};
    return modSourceKindRows[kindNumber].sourceType;
}

int ModSource::getKindForSourceType (const juce::String& sourceType)
{
    for (int k = 0; k < numKinds; ++k)
        if (sourceType == modSourceKindRows[k].sourceType)
            return k;
    return -1;
}

ModSource::ModSource (int kindNumber) : name (getDefaultName (kindNumber)), kind (kindNumber)
{
}

ModSource::~ModSource() = default;

// The base ignores the multiplier, so a route's rate setting changes nothing for a kind that does
// not override this.
float ModSource::getValueAtRate (float) const
{
    return getValue();
}

void ModSource::noteOn()
{
}

void ModSource::noteOff()
{
}

void ModSource::setSeed (std::uint64_t)
{
}

std::vector<ModSource::SourceParam> ModSource::getModulatableSourceParams() const
{
    return {};
}

void ModSource::clearSourceParamModulation()
{
}

void ModSource::addSourceParamModulation (const juce::String&, float)
{
}

juce::ValueTree ModSource::toValueTree() const
{
    juce::ValueTree tree (treeType);
    tree.setProperty ("type", kind, nullptr);
    tree.setProperty ("id", id.toString(), nullptr);
    tree.setProperty ("name", name, nullptr);
    tree.setProperty ("colourPaletteIndex", colourPaletteIndex, nullptr);
    return tree;
}

void ModSource::fromValueTree (const juce::ValueTree& tree)
{
    id = tree.hasProperty ("id") ? juce::Uuid (tree["id"].toString()) : juce::Uuid::null();
    name = readTreeString (tree, "name", {});
    // A missing index reads as -1, which makes the matrix pick a colour.
    colourPaletteIndex = readTreeInt (tree, "colourPaletteIndex", -1);
}

juce::Colour ModSource::getColour() const
{
    return ModSourceColours::getColour (colourPaletteIndex);
}

} // namespace orvel
