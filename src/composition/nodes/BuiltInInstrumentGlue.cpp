/*
 * Moves saved instrument and effect settings between value trees and live engine plug-ins, and
 * maps the project's built-in ids to engine types. applyInstrumentStateToPlugin is the loading
 * entry: it picks a path by the node's type, takes the node's pending patch and hands it to the
 * matching apply function. For the four-oscillator synth, createFourOscPatchTree writes what
 * applyFourOscPatchTree reads, and both walk the same table of global parameters. The paths differ
 * on missing settings: the synth falls back to fixed defaults, while an effect keeps its present
 * values.
 */
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include "audio/instruments/PettorKit.h"
#include "composition/nodes/PluginNode.h"
#include "base/TreeValues.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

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
    // NaN stands for an unreadable value, so the finite check below leaves the parameter alone
    // instead of moving it to some default.
    const double value = readTreeDouble (tree, key, std::nan (""));
    if (std::isfinite (value))
        p->setParameter (p->getValueRange().getRange().clipValue ((float) value), juce::sendNotification);
}

/** The key's value, or `whenMissing` when the key is absent or damaged, clamped to the
    parameter's range. */
void setOrDefault (engine::AutomatableParameter* p, const juce::ValueTree& tree, const juce::Identifier& key, float whenMissing)
{
    if (p == nullptr)
        return;
    const double value = readTreeDouble (tree, key, whenMissing);
    p->setParameter (p->getValueRange().getRange().clipValue ((float) value), juce::sendNotification);
}

// One row ties a patch property to a synth parameter through a pointer to member, so saving and
// loading can share a single loop body per row.
struct FourOscGlobal
{
    const char* key;
    engine::AutomatableParameter::Ptr engine::FourOscPlugin::*param;
    float whenMissing;
};

// A row added here is both saved and loaded. The keys are the property names in saved patches:
// after a rename, older patches would load the default for that row.
const FourOscGlobal fourOscGlobals[] = {
    { "filterFreq", &engine::FourOscPlugin::filterFreq, 69.0f },
    { "filterReso", &engine::FourOscPlugin::filterResonance, 0.0f },
    { "filterAmount", &engine::FourOscPlugin::filterAmount, 0.0f },
    { "ampAttack", &engine::FourOscPlugin::ampAttack, 0.01f },
    { "ampDecay", &engine::FourOscPlugin::ampDecay, 0.1f },
    { "ampSustain", &engine::FourOscPlugin::ampSustain, 80.0f },
    { "ampRelease", &engine::FourOscPlugin::ampRelease, 0.3f },
    { "filterAttack", &engine::FourOscPlugin::filterAttack, 0.01f },
    { "filterDecay", &engine::FourOscPlugin::filterDecay, 0.3f },
    { "filterSustain", &engine::FourOscPlugin::filterSustain, 50.0f },
    { "filterRelease", &engine::FourOscPlugin::filterRelease, 0.3f },
    { "masterLevel", &engine::FourOscPlugin::masterLevel, -6.0f },
};

/** A choice read from a patch: missing or damaged gives `whenMissing`, the rest is clamped to
    the list (plus one past it, which plays as off). */
int readFourOscChoice (const juce::ValueTree& tree, const juce::Identifier& key, int whenMissing, int highest)
{
    return juce::jlimit (0, highest, readTreeInt (tree, key, whenMissing));
}

/** A file name of a drum-sampler node's custom sample that stays inside the folder and is the
    node's own: node id, slot and the sample's legal name. Empty when it would leave the folder. */
juce::File customSampleFile (const juce::File& folder, const juce::String& nodeId, int slot, const juce::String& sampleName)
{
    // Separators and leading dots are removed before the name is joined to the node id and slot.
    // For node 12, slot 3, the name "../kick" becomes "12_3_kick.wav".
    auto base = juce::File::createLegalFileName (sampleName.removeCharacters ("/\\")).trimCharactersAtStart (".");
    if (base.isEmpty())
        base = "sample";
    const auto file = folder.getChildFile (juce::File::createLegalFileName (nodeId + "_" + juce::String (slot) + "_" + base) + ".wav");
    return file.isAChildOf (folder) ? file : juce::File();
}

void applyPettorState (PluginNode& node, engine::Plugin& plugin)
{
    auto* sampler = dynamic_cast<engine::SamplerPlugin*> (&plugin);
    if (sampler == nullptr)
        return;

    // This runs before the custom samples are set, so in a slot that both fill, the custom sample
    // is the one that remains. It also runs when the node has no custom samples.
    restorePettorKitFiles (sampler);

    const auto& samples = node.getCustomSamples();
    if (samples.empty())
        return;
    const auto folder = getPettorCustomSampleFolder();
    if (folder == juce::File() || ! folder.createDirectory())
        return;

    // Each sample stands alone: one that cannot be decoded, named or written is skipped and the
    // loop goes on to the next.
    for (const auto& sample : samples)
    {
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (sample.data))
            continue;
        const auto file = customSampleFile (folder, node.getId().toString(), sample.slot, sample.name);
        // The path depends only on node, slot and name, so applying the same state again replaces
        // the file instead of adding another.
        if (file == juce::File() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
            continue;
        if (juce::isPositiveAndBelow (sample.slot, sampler->getNumSounds()))
        {
            sampler->setSoundSource (sample.slot, file.getFullPathName());
            sampler->setSoundName (sample.slot, sample.name);
        }
    }
}
} // namespace

bool isInternalEffectId (const juce::String& id)
{
    static const juce::StringArray ids { "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter", "utility" };
    // The false argument makes the match case-sensitive, so "Reverb" is not an effect id.
    return ids.contains (id, false) && id.isNotEmpty();
}

bool isInternalPluginId (const juce::String& id)
{
    return isInternalInstrumentId (id) || isInternalEffectId (id);
}

bool isInternalInstrumentId (const juce::String& id)
{
    // Being an instrument means having an engine type in the mapping below, so a new instrument is
    // added there and not in a second list.
    return engineTypeForInternalInstrument (id).isNotEmpty();
}

// An id outside the mapping gives an empty string, and isInternalInstrumentId relies on that to
// answer no.
juce::String engineTypeForInternalInstrument (const juce::String& id)
{
    if (id == "ambrel") return BuiltInTypes::fourOsc;
    if (id == "pettor") return BuiltInTypes::sampler;
    if (id == "tidwel") return BuiltInTypes::tidwel;
    if (id == "lorvas") return BuiltInTypes::lorvas;
    if (id == "quarro") return BuiltInTypes::quarro;
    return {};
}

// For any other plug-in the result is a valid tree without properties or children. Applying such a
// tree to the synth would set its global parameters to their defaults, not leave them alone.
juce::ValueTree createFourOscPatchTree (engine::Plugin& plugin)
{
    juce::ValueTree patch ("AmbrelPatch");
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (&plugin);
    if (synth == nullptr)
        return patch;

    // The order of the children is what identifies an oscillator on loading, so each one gets a
    // child here even when its settings are at their defaults.
    for (int i = 0; i < engine::FourOscPlugin::numOscillators; ++i)
    {
        juce::ValueTree o (osc);
        o.setProperty ("waveShape", synth->getWaveShape (i), nullptr);
        o.setProperty ("level", synth->oscLevel[i]->getCurrentExplicitValue(), nullptr);
        o.setProperty ("tune", synth->oscTune[i]->getCurrentExplicitValue(), nullptr);
        o.setProperty ("fineTune", synth->oscFineTune[i]->getCurrentExplicitValue(), nullptr);
        o.setProperty ("pulseWidth", synth->oscPulseWidth[i]->getCurrentExplicitValue(), nullptr);
        patch.appendChild (o, nullptr);
    }

    patch.setProperty ("filterType", synth->getFilterType(), nullptr);
    for (const auto& g : fourOscGlobals)
        patch.setProperty (g.key, (synth->*g.param)->getCurrentExplicitValue(), nullptr);
    patch.setProperty ("voiceMode", synth->getVoiceMode(), nullptr);
    patch.setProperty ("voices", synth->getNumVoices(), nullptr);
    return patch;
}

void applyFourOscPatchTree (engine::Plugin& plugin, const juce::ValueTree& patch)
{
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (&plugin);
    // An invalid patch changes nothing, whereas a valid one that lacks a global setting resets it
    // to its default.
    if (synth == nullptr || ! patch.isValid())
        return;

    // Oscillators by position, whatever the children are called; one without a child keeps its
    // values.
    const int highestWave = (int) engine::FourOscPlugin::waveNoise + 1;
    for (int i = 0; i < juce::jmin (engine::FourOscPlugin::numOscillators, patch.getNumChildren()); ++i)
    {
        const auto o = patch.getChild (i);
        synth->setWaveShape (i, readFourOscChoice (o, "waveShape", 0, highestWave));
        setOrDefault (synth->oscLevel[i].get(), o, "level", 0.0f);
        setOrDefault (synth->oscTune[i].get(), o, "tune", 0.0f);
        setOrDefault (synth->oscFineTune[i].get(), o, "fineTune", 0.0f);
        setOrDefault (synth->oscPulseWidth[i].get(), o, "pulseWidth", 0.5f);
    }

    synth->setFilterType (readFourOscChoice (patch, "filterType", 0, (int) engine::FourOscPlugin::filterNotch + 1));
    for (const auto& g : fourOscGlobals)
        setOrDefault ((synth->*g.param).get(), patch, g.key, g.whenMissing);
    // Unlike the wave and filter choices, the voice mode has no extra value past the end of its
    // list. A missing mode reads as 2 and a missing voice count as 8.
    synth->setVoiceMode (readFourOscChoice (patch, "voiceMode", 2, (int) engine::FourOscPlugin::voicePoly));
    synth->setNumVoices (juce::jlimit (1, engine::FourOscPlugin::maxVoices, readTreeInt (patch, "voices", 8)));
}

// Refreshes a patch from the live parameters. Only properties the patch already has are
// overwritten, so it gains no new keys, and parameters bound to no property are passed over.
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
    {
        // The saved key has "_" for every space; a tree written with the plain id still reads.
        const auto& id = p->getParameterID();
        // A parameter id such as "dry level" is looked up as "dry_level" first; if a tree holds
        // both forms, the underscored one wins.
        const juce::Identifier key (id.replace (" ", "_"));
        if (patch.hasProperty (key))
            setClamped (p, patch, key);
        else if (id.isNotEmpty() && patch.hasProperty (id))
            setClamped (p, patch, id);
    }
}

// Pushes the node's pending state into its plug-in, so it has an effect only once the node has
// one. Except for effects, the node's type and the plug-in's engine type must both match, which
// keeps a patch from reaching a different kind of engine plug-in.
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

    if (type == "pettor" && engineType == BuiltInTypes::sampler)
    {
        applyPettorState (node, *plugin);
        return;
    }

    // No engine type is compared here; the patch is matched to the effect parameter by parameter,
    // and keys that fit none are ignored.
    if (isInternalEffectId (type))
    {
        applyInternalEffectPatch (*plugin, node.getPendingPatch ("InternalEffectPatch"));
        return;
    }

    // These instruments read their own patch format through PatchTreeOwner, so a row needs only
    // the id, the engine type and the patch name.
    const struct { const char* id; const char* engineType; const char* patch; } owners[] = {
        { "tidwel", BuiltInTypes::tidwel, "TidwelPatch" },
        { "lorvas", BuiltInTypes::lorvas, "LorvasPatch" },
        { "quarro", BuiltInTypes::quarro, "QuarroPatch" },
    };
    for (const auto& o : owners)
    {
        if (type != o.id || engineType != o.engineType)
            continue;
        // The patch goes in before the state is completed below, so the properties filled in there
        // hold the values after loading. Without a valid patch the filling still happens, from the
        // plug-in's present values.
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
