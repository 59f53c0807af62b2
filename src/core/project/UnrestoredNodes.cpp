/*
 * Finds the nodes of a project that came back without their plug-in or audio, and words the result
 * for messages. findWhyUnrestored judges one node, first as a sample node and then as a hosted
 * plug-in, and findUnrestoredNodes runs it over the project against the plug-in manager's known
 * list. Each record carries its own names and error text, so the wording functions work from
 * records alone. Nothing is cached here: a new query looks at the nodes again.
 */
#include "core/project/UnrestoredNodes.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"

namespace orvel
{

namespace
{
juce::String titleOf (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

// Tries each sample node type in turn; a type not listed here gives null and its missing audio
// goes unreported.
const SampleNodeAudio* sampleOf (const CompositionNode& node)
{
    if (auto* waveform = dynamic_cast<const Waveform*> (&node))
        return &waveform->sample;
    if (auto* slicer = dynamic_cast<const Slicer*> (&node))
        return &slicer->sample;
    if (auto* granular = dynamic_cast<const Granular*> (&node))
        return &granular->sample;
    return nullptr;
}

// With six names and a maximum of four, this gives "A, B, C, D and 2 more".
juce::String joinNames (const juce::StringArray& names, int maxNames)
{
    if (names.size() <= maxNames)
        return names.joinIntoString (", ");
    juce::StringArray shown;
    for (int i = 0; i < maxNames; ++i)
        shown.add (names[i]);
    return shown.joinIntoString (", ") + " and " + juce::String (names.size() - maxNames) + " more";
}
} // namespace

juce::String UnrestoredNode::describe() const
{
    switch (reason)
    {
        case Reason::pluginNotFound:     return "plug-in not found: " + missing + " - scan for plug-ins to load it";
        case Reason::pluginFailedToLoad: return "plug-in could not be loaded: " + missing;
        case Reason::audioMissing:       return "audio missing: " + missing;
    }
    return {};
}

juce::String UnrestoredNode::explain() const
{
    if (reason == Reason::audioMissing)
        return "its sample audio is missing";
    // A record from findWhyUnrestored for a plug-in has a load error, so the fallback serves
    // records filled in elsewhere.
    return detail.isNotEmpty() ? detail : "the plug-in '" + missing + "' could not be loaded";
}

std::optional<UnrestoredNode> findWhyUnrestored (const CompositionNode& node, const juce::KnownPluginList& known)
{
    // A sample node is settled inside this block and never reaches the plug-in checks.
    if (const auto* sample = sampleOf (node))
    {
        // A name already recorded wins. Otherwise the disk is checked, but only for a node that
        // has a length and a stored file.
        auto missing = sample->missingAudio;
        // Audio that went while the program ran (its file deleted) is missing too.
        if (missing.isEmpty() && sample->lengthInSeconds > 0.0 && sample->storedFile != juce::File() && ! sample->storedFile.existsAsFile())
            missing = sample->storedFile.getFileName();
        if (missing.isEmpty())
            return std::nullopt;
        return UnrestoredNode { node.getId(), titleOf (node), UnrestoredNode::Reason::audioMissing, missing, {}, {} };
    }

    const auto* pluginNode = dynamic_cast<const PluginNode*> (&node);
    // The Mixer is ruled out even when it passes the cast to PluginNode.
    if (pluginNode == nullptr || dynamic_cast<const MixerNode*> (&node) != nullptr)
        return std::nullopt;

    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin());
    // Reports only a finished failure: an existing instance, a load still running or an empty
    // error each mean there is nothing to report.
    if (hosted == nullptr || hosted->getAudioPluginInstance() != nullptr || hosted->isInitialisingAsync()
        || hosted->getLoadError().isEmpty())
        return std::nullopt;

    // Not found: missing from the list when it was looked up, and (after a scan) still missing.
    const auto description = hosted->getPluginDescription();
    // The flag remembers an earlier lookup while the list is current, so both must agree. Once a
    // scan has added the plug-in, the reason becomes pluginFailedToLoad and the user is not told
    // to scan again.
    const bool notFound = hosted->isMissingFromKnownList() && engine::ExternalPlugin::findInKnownList (known, description) == nullptr;
    return UnrestoredNode { node.getId(), titleOf (node),
                            notFound ? UnrestoredNode::Reason::pluginNotFound : UnrestoredNode::Reason::pluginFailedToLoad,
                            description.name.isNotEmpty() ? description.name : hosted->getName(), description.pluginFormatName,
                            hosted->getLoadError() };
}

std::vector<UnrestoredNode> findUnrestoredNodes (const OrvelProject& project)
{
    std::vector<UnrestoredNode> found;
    const auto& known = project.getEngine().getPluginManager().knownPluginList;
    for (const auto& node : project.getNodes())
        if (auto why = findWhyUnrestored (*node, known))
            found.push_back (std::move (*why));
    return found;
}

juce::String describeUnrestoredNodes (const std::vector<UnrestoredNode>& nodes)
{
    juce::StringArray parts;
    for (const auto& node : nodes)
        parts.add ("'" + node.nodeName + "' (" + node.explain() + ")");
    return parts.joinIntoString ("; ");
}

juce::String summariseUnrestored (const std::vector<UnrestoredNode>& nodes, int maxNames)
{
    // Plug-ins are gathered by plug-in name without duplicates, so three nodes lacking the same
    // one give one name and the singular wording. Audio is gathered by node name, one entry per
    // node.
    juce::StringArray notFound, failed, silent;
    for (const auto& n : nodes)
    {
        if (n.reason == UnrestoredNode::Reason::pluginNotFound)
            notFound.addIfNotAlreadyThere (n.missing);
        else if (n.reason == UnrestoredNode::Reason::pluginFailedToLoad)
            failed.addIfNotAlreadyThere (n.missing);
        else
            silent.add (n.nodeName);
    }

    juce::StringArray parts;
    if (! notFound.isEmpty())
        parts.add ((notFound.size() == 1 ? "plug-in not found: " : "plug-ins not found: ") + joinNames (notFound, maxNames));
    if (! failed.isEmpty())
        parts.add ((failed.size() == 1 ? "plug-in could not be loaded: " : "plug-ins could not be loaded: ")
                   + joinNames (failed, maxNames));
    if (! silent.isEmpty())
        parts.add ("audio missing: " + joinNames (silent, maxNames));
    return parts.joinIntoString ("; ");
}

} // namespace orvel
