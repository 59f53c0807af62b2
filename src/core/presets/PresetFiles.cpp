/*
 * Turns one node into a preset file and reads such a file back as a tree. Saving starts from the
 * node's own save tree, adds the hosted plug-in's state where there is one, and splits the result
 * into a metadata child for listing and a node state child for loading. Failures are reported as
 * an invalid tree or file.
 */
#include "core/presets/PresetFiles.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "base/DurableFile.h"
#include "base/Logger.h"

namespace orvel
{

juce::ValueTree readPresetTree (const juce::File& file)
{
    // The size is checked before parsing, so an oversized file is never loaded into memory.
    if (! file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return {};
    if (auto xml = juce::parseXML (file))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

juce::ValueTree saveNodeForTransfer (const CompositionNode& node)
{
    auto tree = node.saveState();
    if (const auto* pluginNode = dynamic_cast<const PluginNode*> (&node))
        if (auto* plugin = pluginNode->getPlugin(); plugin != nullptr && pluginNode->internalType.isEmpty())
        {
            // The hosted plug-in's own state lives in the engine edit, not in the node tree.
            plugin->flushPluginStateIfNeeded();
            // Only the properties are copied; child trees of the plug-in's state stay behind.
            juce::ValueTree state ("PluginState");
            state.copyPropertiesFrom (plugin->state, nullptr);
            tree.appendChild (state, nullptr);
        }
    return tree;
}

juce::File writePresetFile (const CompositionNode& node, const PresetDetails& details, const juce::String& category,
                            const juce::File& folder)
{
    const auto name = details.name.trim();
    if (name.isEmpty())
        return {};

    juce::ValueTree preset (presetRootType);
    juce::ValueTree meta (presetMetadataType);
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("category", category, nullptr);
    meta.setProperty ("author", details.author, nullptr);
    meta.setProperty ("description", details.description, nullptr);
    meta.setProperty ("tags", details.tags, nullptr);
    meta.setProperty ("favorite", false, nullptr);
    meta.setProperty ("isFactory", false, nullptr);
    meta.setProperty ("nodeType", node.getNodeType(), nullptr);

    auto state = saveNodeForTransfer (node);
    meta.setProperty ("internalType", state["internalType"].toString(), nullptr);
    meta.setProperty ("transformerType", state["transformerType"].toString(), nullptr);
    meta.setProperty ("pluginIdentifier", state["pluginIdentifier"].toString(), nullptr);
    preset.appendChild (meta, nullptr);

    // A preset carries the node's sound, never its cables.
    state.removeChild (state.getChildWithName ("Connections"), nullptr);
    juce::ValueTree nodeState ("NodeState");
    nodeState.copyPropertiesFrom (state, nullptr);
    // Children are copied because a tree can have only one parent.
    for (const auto& child : state)
        nodeState.appendChild (child.createCopy(), nullptr);
    preset.appendChild (nodeState, nullptr);

    if (! folder.createDirectory())
        return {};
    auto base = juce::File::createLegalFileName (name).trim();
    if (base.isEmpty() || base == "." || base == "..")
        base = "Preset";
    auto target = folder.getChildFile (base + presetFileExtension);
    // With "Bell.ovp" and "Bell 2.ovp" present, the loop ends at "Bell 3.ovp", so no existing
    // preset is overwritten.
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (base + " " + juce::String (n) + presetFileExtension);
    if (! target.isAChildOf (folder) || ! writeXmlDurably (target, preset))
    {
        ORVEL_LOG_WARN ("PresetManager: failed to write preset '%s' to %s", name.toRawUTF8(),
                        target.getFullPathName().toRawUTF8());
        return {};
    }
    ORVEL_LOG_INFO ("PresetManager: saved preset '%s' to %s", name.toRawUTF8(), target.getFullPathName().toRawUTF8());
    return target;
}

} // namespace orvel
