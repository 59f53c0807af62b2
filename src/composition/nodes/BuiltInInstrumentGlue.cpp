#include "composition/nodes/BuiltInInstrumentGlue.h"

#include "composition/nodes/PluginNode.h"
#include "core/services/TreeValues.h"
#include "engine/plugins/FourOscPlugin.h"

#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier osc ("Osc");

void setClamped (engine::AutomatableParameter* p, const juce::ValueTree& tree, const juce::Identifier& key)
{
    if (p == nullptr || ! tree.hasProperty (key))
        return;
    const double value = readTreeDouble (tree, key, std::nan (""));
    if (std::isfinite (value))
        p->setParameter (p->getValueRange().getRange().clipValue ((float) value), juce::sendNotification);
}

struct FourOscGlobal
{
    const char* key;
    engine::AutomatableParameter::Ptr engine::FourOscPlugin::*param;
};

const FourOscGlobal fourOscGlobals[] = {
    { "filterFreq", &engine::FourOscPlugin::filterFreq },       { "filterReso", &engine::FourOscPlugin::filterResonance },
    { "filterAmount", &engine::FourOscPlugin::filterAmount },   { "ampAttack", &engine::FourOscPlugin::ampAttack },
    { "ampDecay", &engine::FourOscPlugin::ampDecay },           { "ampSustain", &engine::FourOscPlugin::ampSustain },
    { "ampRelease", &engine::FourOscPlugin::ampRelease },       { "filterAttack", &engine::FourOscPlugin::filterAttack },
    { "filterDecay", &engine::FourOscPlugin::filterDecay },     { "filterSustain", &engine::FourOscPlugin::filterSustain },
    { "filterRelease", &engine::FourOscPlugin::filterRelease }, { "masterLevel", &engine::FourOscPlugin::masterLevel },
};
} // namespace

bool isInternalEffectId (const juce::String& id)
{
    static const juce::StringArray ids { "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter", "utility" };
    return ids.contains (id, false) && id.isNotEmpty();
}

bool isInternalInstrumentId (const juce::String& id)
{
    return engineTypeForInternalInstrument (id).isNotEmpty();
}

juce::String engineTypeForInternalInstrument (const juce::String& id)
{
    if (id == "ambrel") return BuiltInTypes::fourOsc;
    if (id == "pettor") return BuiltInTypes::sampler;
    if (id == "tidwel") return BuiltInTypes::tidwel;
    if (id == "lorvas") return BuiltInTypes::lorvas;
    if (id == "quarro") return BuiltInTypes::quarro;
    return {};
}

juce::ValueTree createFourOscPatchTree (engine::Plugin& plugin)
{
    juce::ValueTree patch ("AmbrelPatch");
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (&plugin);
    if (synth == nullptr)
        return patch;

    for (int i = 0; i < engine::FourOscPlugin::numOscillators; ++i)
    {
        juce::ValueTree o (osc);
        o.setProperty ("waveShape", synth->getWaveShape (i), nullptr);
        o.setProperty ("level", synth->oscLevel[i]->getCurrentValue(), nullptr);
        o.setProperty ("tune", synth->oscTune[i]->getCurrentValue(), nullptr);
        o.setProperty ("fineTune", synth->oscFineTune[i]->getCurrentValue(), nullptr);
        o.setProperty ("pulseWidth", synth->oscPulseWidth[i]->getCurrentValue(), nullptr);
        patch.appendChild (o, nullptr);
    }

    patch.setProperty ("filterType", synth->getFilterType(), nullptr);
    for (const auto& g : fourOscGlobals)
        patch.setProperty (g.key, (synth->*g.param)->getCurrentValue(), nullptr);
    patch.setProperty ("voiceMode", synth->getVoiceMode(), nullptr);
    patch.setProperty ("voices", synth->getNumVoices(), nullptr);
    return patch;
}

void applyFourOscPatchTree (engine::Plugin& plugin, const juce::ValueTree& patch)
{
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (&plugin);
    if (synth == nullptr || ! patch.isValid())
        return;

    int index = 0;
    for (const auto& o : patch)
    {
        if (! o.hasType (osc) || index >= engine::FourOscPlugin::numOscillators)
            continue;
        if (o.hasProperty ("waveShape"))
            synth->setWaveShape (index, readTreeInt (o, "waveShape", synth->getWaveShape (index)));
        setClamped (synth->oscLevel[index].get(), o, "level");
        setClamped (synth->oscTune[index].get(), o, "tune");
        setClamped (synth->oscFineTune[index].get(), o, "fineTune");
        setClamped (synth->oscPulseWidth[index].get(), o, "pulseWidth");
        ++index;
    }

    if (patch.hasProperty ("filterType"))
        synth->setFilterType (readTreeInt (patch, "filterType", synth->getFilterType()));
    for (const auto& g : fourOscGlobals)
        setClamped ((synth->*g.param).get(), patch, g.key);
    if (patch.hasProperty ("voiceMode"))
        synth->setVoiceMode (readTreeInt (patch, "voiceMode", synth->getVoiceMode()));
    if (patch.hasProperty ("voices"))
        synth->setNumVoices (juce::jlimit (1, engine::FourOscPlugin::maxVoices,
                                           readTreeInt (patch, "voices", synth->getNumVoices())));
}

void takeBoundParameterValues (const engine::Plugin& plugin, juce::ValueTree& patch)
{
    for (auto* p : plugin.getAutomatableParameters())
        if (const auto key = p->getBoundPropertyName(); key.isNotEmpty() && patch.hasProperty (key))
            patch.setProperty (key, p->getCurrentExplicitValue(), nullptr);
}

void applyInternalEffectPatch (engine::Plugin& effect, const juce::ValueTree& patch)
{
    if (! patch.isValid())
        return;
    for (auto* p : effect.getAutomatableParameters())
        setClamped (p, patch, p->getParameterID().replace (" ", "_"));
}

void applyInstrumentStateToPlugin (PluginNode& node)
{
    auto* plugin = node.getPlugin();
    if (plugin == nullptr)
        return;

    const auto& type = node.internalType;
    const auto engineType = plugin->getPluginType();

    if (type == "ambrel" && engineType == BuiltInTypes::fourOsc)
    {
        applyFourOscPatchTree (*plugin, node.getPendingPatch ("AmbrelPatch"));
        return;
    }

    if (isInternalEffectId (type))
    {
        applyInternalEffectPatch (*plugin, node.getPendingPatch ("InternalEffectPatch"));
        return;
    }

    const struct { const char* id; const char* engineType; const char* patch; } owners[] = {
        { "tidwel", BuiltInTypes::tidwel, "TidwelPatch" },
        { "lorvas", BuiltInTypes::lorvas, "LorvasPatch" },
        { "quarro", BuiltInTypes::quarro, "QuarroPatch" },
    };
    for (const auto& o : owners)
    {
        if (type != o.id || engineType != o.engineType)
            continue;
        const auto patch = node.getPendingPatch (o.patch);
        if (patch.isValid())
            if (auto* target = dynamic_cast<PatchTreeOwner*> (plugin))
                target->applyPatchTree (patch);

        // The node's patch is saved from the parameters, so it always holds every setting; the
        // plug-in's own state must too, or a setting missing from the file would appear in the
        // state only on the next load and the second save would differ from the first.
        for (auto* p : plugin->getAutomatableParameters())
            if (const auto key = p->getBoundPropertyName(); key.isNotEmpty() && ! plugin->state.hasProperty (key))
                plugin->state.setProperty (key, p->getCurrentExplicitValue(), nullptr);
    }
}

} // namespace orvel
