/*
 * Keeps an in-memory list of preset files and carries out the actions on them. The files are the
 * source of truth: scan rebuilds the list from disk, and loading a node state or changing the
 * favourite flag reads the file again. Deleting and importing change the disk first, then scan,
 * then tell the listeners, so a listener that asks for the list sees the new one. Category text
 * ties the parts together: it follows from the node's kind, helps decide which presets fit a node
 * and maps to a subfolder.
 */
#include "core/presets/PresetManager.h"

#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/presets/PresetFiles.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
// The node state and plug-in state names must stay equal to those written by writePresetFile and
// saveNodeForTransfer, or existing presets load without that content.
const juce::Identifier nodeStateType ("NodeState");
const juce::Identifier connectionsType ("Connections");
const juce::Identifier pluginStateType ("PluginState");

/** The node keys a preset never changes: identity, names, canvas place, clock ratio and kind. */
const char* const keptNodeKeys[] = { "id", "name", "displayName", "posX", "posY", "ratioNum", "ratioDen", "type" };
/** What makes a Plugin node the plug-in it is. */
const char* const keptPluginKeys[] = { "internalType", "pluginIdentifier", "effect", "midiEffect", "hostInstrumentNodeId" };

juce::String displayNameOf (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

/** A plug-in state chunk whose stated size its text cannot hold would be allocated before it
    is decoded: such a state is not handed on. */
bool isPlausibleChunk (const juce::String& text)
{
    constexpr juce::int64 maxChunkBytes = 64 * 1024 * 1024;
    const int dot = text.indexOfChar ('.');
    // Text without a dot, or with nothing before it, is refused, as is anything but digits. At
    // most 12 digits are let through, so the conversion to a 64-bit number cannot overflow.
    if (dot <= 0 || ! text.substring (0, dot).containsOnly ("0123456789") || dot > 12)
        return false;
    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto encoded = (juce::int64) (text.length() - dot - 1);
    // Four characters carry three bytes, with 3 bytes of slack for rounding: 16 characters after
    // the dot allow a stated count of up to 15, and a count of 5000 with the same text is refused.
    return count >= 0 && count <= maxChunkBytes && count <= encoded * 3 / 4 + 3;
}
} // namespace

juce::File getPresetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Orvel").getChildFile ("Presets");
}

PresetManager::PresetManager (const juce::File& folder) : presetsFolder (folder)
{
    if (! presetsFolder.isDirectory())
        presetsFolder.createDirectory();   // a failure shows later as an empty list
}

//==============================================================================
void PresetManager::scan()
{
    // References into the list from getPresets() end here, so callers must not hold them across a
    // scan, an import or a delete.
    presets.clear();
    // Links are followed, but a link back up the tree is walked once, not for ever.
    for (const auto& entry : juce::RangedDirectoryIterator (presetsFolder, true, "*" + juce::String (presetFileExtension),
                                                            juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        auto info = readPresetInfo (entry.getFile());
        if (info.name.isNotEmpty())
            presets.push_back (std::move (info));
    }

    // Text is compared by character code, so "Zed" comes before "apple"; presets equal in both
    // category and name stay in the order the folder walk found them.
    std::stable_sort (presets.begin(), presets.end(), [] (const PresetInfo& a, const PresetInfo& b)
                      {
                          if (const int c = a.category.compare (b.category); c != 0)
                              return c < 0;
                          return a.name.compare (b.name) < 0;
                      });
    ORVEL_LOG_INFO ("PresetManager: scanned %d presets", (int) presets.size());
}

void PresetManager::rescan()
{
    scan();
    notifyListeners();
}

// Only the file is set until root and metadata have been checked, so callers test the name to tell
// a usable preset from the rest.
PresetInfo PresetManager::readPresetInfo (const juce::File& file)
{
    PresetInfo info;
    info.file = file;

    const auto tree = readPresetTree (file);
    if (! tree.hasType (presetRootType))
        return info;
    const auto meta = tree.getChildWithName (presetMetadataType);
    if (! meta.isValid())
        return info;

    info.name = readTreeString (meta, "name");
    info.category = readTreeString (meta, "category");
    info.author = readTreeString (meta, "author");
    info.description = readTreeString (meta, "description");
    info.favorite = readTreeBool (meta, "favorite", false);
    info.isFactory = readTreeBool (meta, "isFactory", false);
    info.nodeType = readTreeInt (meta, "nodeType", 0);
    info.internalType = readTreeString (meta, "internalType");
    info.transformerType = readTreeString (meta, "transformerType");
    info.pluginIdentifier = readTreeString (meta, "pluginIdentifier");

    // "warm, pad,," gives the two tags "warm" and "pad".
    for (const auto& piece : juce::StringArray::fromTokens (readTreeString (meta, "tags"), ",", {}))
        if (const auto tag = piece.trim(); tag.isNotEmpty())
            info.tags.add (tag);
    return info;
}

//==============================================================================
std::vector<PresetInfo> PresetManager::search (const juce::String& text) const
{
    if (text.isEmpty())
        return presets;

    const auto needle = text.toLowerCase();
    std::vector<PresetInfo> found;
    for (const auto& p : presets)
    {
        const bool matches = p.name.toLowerCase().contains (needle) || p.description.toLowerCase().contains (needle)
                             || p.category.toLowerCase().contains (needle)
                             || std::any_of (p.tags.begin(), p.tags.end(),
                                             [&] (const juce::String& tag) { return tag.toLowerCase().contains (needle); });
        if (matches)
            found.push_back (p);
    }
    return found;
}

juce::StringArray PresetManager::getCategories() const
{
    // Duplicates are found with case counted, while sorting ignores it: "Bass" and "bass" are both
    // kept and end up next to each other.
    juce::StringArray categories;
    for (const auto& p : presets)
        if (! categories.contains (p.category, false))
            categories.add (p.category);
    std::stable_sort (categories.begin(), categories.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    return categories;
}

//==============================================================================
juce::ValueTree PresetManager::loadNodeState (const PresetInfo& preset)
{
    const auto tree = readPresetTree (preset.file);
    return tree.isValid() ? tree.getChildWithName (nodeStateType) : juce::ValueTree();
}

bool PresetManager::isPresetForNode (const PresetInfo& preset, const CompositionNode& node)
{
    if (preset.category != categoryForNode (&node))
        return false;
    // A built-in is known by its type; a hosted plug-in by its identifier.
    if (const auto* plugin = dynamic_cast<const PluginNode*> (&node))
        return preset.internalType == plugin->internalType
               && (plugin->internalType.isNotEmpty() || preset.pluginIdentifier == plugin->pluginIdentifier);
    return true;
}

// Merges two trees into one and restores the node from it: sound from the preset, identity and
// cables from the node as it is now. Whether the preset fits is not checked here; isPresetForNode
// answers that. An unreadable preset leaves the node untouched.
void PresetManager::applyPreset (const PresetInfo& preset, CompositionNode* node)
{
    if (node == nullptr)
        return;
    const auto state = loadNodeState (preset);
    if (! state.isValid())
        return;

    // The preset holds the state under another type name, and a tree's type cannot be changed, so
    // the content moves to a new tree.
    juce::ValueTree tree ("CompositionNode");
    tree.copyPropertiesFrom (state, nullptr);
    for (const auto& child : state)
        tree.appendChild (child.createCopy(), nullptr);

    // Taken before restoreState, because that call replaces the values and cables to be kept.
    const auto live = node->saveState();
    auto* pluginNode = dynamic_cast<PluginNode*> (node);
    // Worked out from the preset's own state: the loops further down overwrite the tree's plug-in
    // identity with the live one, after which the two would agree for every preset.
    const bool samePlugin = pluginNode != nullptr && pluginNode->internalType.isEmpty()
                            && readTreeString (state, "internalType").isEmpty()
                            && readTreeString (state, "pluginIdentifier") == pluginNode->pluginIdentifier;

    // A key the live node does not have is removed, so the preset's value for it cannot slip
    // through.
    const auto keepFromLive = [&] (const char* key)
    {
        if (live.hasProperty (key))
            tree.setProperty (key, live[key], nullptr);
        else
            tree.removeProperty (key, nullptr);
    };
    for (const auto* key : keptNodeKeys)
        keepFromLive (key);
    if (pluginNode != nullptr)
        for (const auto* key : keptPluginKeys)
            keepFromLive (key);

    tree.removeChild (tree.getChildWithName (connectionsType), nullptr);
    if (const auto cables = live.getChildWithName (connectionsType); cables.isValid())
        tree.appendChild (cables.createCopy(), nullptr);

    node->restoreState (tree);

    if (pluginNode != nullptr)
    {
        if (isInternalPluginId (pluginNode->internalType))
        {
            applyInstrumentStateToPlugin (*pluginNode);
        }
        else if (auto* plugin = pluginNode->getPlugin(); plugin != nullptr && samePlugin)
        {
            // A missing or implausible state is not handed to the hosted plug-in, while the rest
            // of the preset still applies.
            const auto pluginState = tree.getChildWithName (pluginStateType);
            if (pluginState.isValid() && isPlausibleChunk (pluginState["state"].toString()))
                plugin->restorePluginStateFromValueTree (pluginState);
        }
        // A preset without these values falls back to 0 for both, not to the node's current gain
        // and pan.
        pluginNode->setGainDb (readTreeFloat (tree, "nodeGainDb", 0.0f));
        pluginNode->setPan (readTreeFloat (tree, "nodePan", 0.0f));
    }

    ORVEL_LOG_INFO ("PresetManager: applied preset '%s' to node '%s'", preset.name.toRawUTF8(),
                    displayNameOf (*node).toRawUTF8());
}

//==============================================================================
void PresetManager::setFavorite (PresetInfo& preset, bool isFavorite)
{
    preset.favorite = isFavorite;

    auto tree = readPresetTree (preset.file);
    if (! tree.isValid())
        return;

    if (auto meta = tree.getChildWithName (presetMetadataType); meta.isValid())
    {
        meta.setProperty ("favorite", isFavorite, nullptr);
        if (! writeXmlDurably (preset.file, tree))
            ORVEL_LOG_WARN ("PresetManager: failed to update preset metadata for %s",
                            preset.file.getFullPathName().toRawUTF8());
    }

    // The entry passed in may be the caller's copy, so the list's own entry is found by its file.
    for (auto& p : presets)
        if (p.file == preset.file)
        {
            p.favorite = isFavorite;
            break;
        }
    notifyListeners();
}

bool PresetManager::deletePreset (const PresetInfo& preset)
{
    // The checks stop at the first failure, so deletion is tried only for an existing file that is
    // no factory preset. The existence check matters because deleteFile also reports success when
    // there is nothing to delete.
    if (preset.isFactory || ! preset.file.existsAsFile() || ! preset.file.deleteFile())
        return false;
    // Logged before the scan: the entry may belong to the list that scan clears, and its name
    // would be gone by then.
    ORVEL_LOG_INFO ("PresetManager: deleted preset '%s'", preset.name.toRawUTF8());
    scan();
    notifyListeners();
    return true;
}

bool PresetManager::exportPreset (const PresetInfo& preset, const juce::File& destination)
{
    if (! preset.file.existsAsFile())
        return false;
    // copyFileTo replaces a file already at the destination.
    if (! preset.file.copyFileTo (destination))
    {
        ORVEL_LOG_WARN ("PresetManager: failed to export preset '%s'", preset.name.toRawUTF8());
        return false;
    }
    ORVEL_LOG_INFO ("PresetManager: exported preset '%s' to %s", preset.name.toRawUTF8(),
                    destination.getFullPathName().toRawUTF8());
    return true;
}

bool PresetManager::importPreset (const juce::File& source)
{
    if (! source.existsAsFile() || ! source.hasFileExtension (presetFileExtension))
        return false;
    const auto tree = readPresetTree (source);
    if (! tree.hasType (presetRootType))
        return false;

    const auto meta = tree.getChildWithName (presetMetadataType);
    // Missing metadata and a missing category both lead to "Imported"; the file's own content is
    // copied unchanged.
    const auto category = meta.isValid() ? readTreeString (meta, "category", importedCategory) : juce::String (importedCategory);
    const auto folder = folderForCategory (category);
    folder.createDirectory();

    // copyFileTo would overwrite, so a free name is looked for first: if "Bell.ovp" exists, the
    // copy becomes "Bell 2.ovp".
    auto target = folder.getChildFile (source.getFileName());
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (source.getFileNameWithoutExtension() + " " + juce::String (n) + presetFileExtension);

    if (! source.copyFileTo (target))
    {
        ORVEL_LOG_WARN ("PresetManager: failed to import preset from %s", source.getFullPathName().toRawUTF8());
        return false;
    }
    ORVEL_LOG_INFO ("PresetManager: imported preset from %s", source.getFullPathName().toRawUTF8());
    scan();
    notifyListeners();
    return true;
}

// The category may come straight from an imported file, hence the checks: "Transformer/Humanize"
// becomes two nested folders, while "../Bass" or "A:B" ends in "Imported". The folder is only
// named here, not created.
juce::File PresetManager::folderForCategory (const juce::String& category) const
{
    const auto imported = presetsFolder.getChildFile (importedCategory);
    auto folder = presetsFolder;
    const auto parts = juce::StringArray::fromTokens (category, "/", {});
    if (parts.isEmpty() || category.startsWithChar ('/') || category.endsWithChar ('/') || category.contains ("//"))
        return imported;
    for (const auto& part : parts)
    {
        // Each part names one folder level: nothing that climbs out, roots or renames the path.
        if (part.isEmpty() || part == "." || part == ".." || part != juce::File::createLegalFileName (part)
            || part.containsChar ('\\') || part.trim() != part)
            return imported;
        folder = folder.getChildFile (part);
    }
    return folder.isAChildOf (presetsFolder) ? folder : imported;
}

//==============================================================================
void PresetManager::addListener (Listener* listener)
{
    // Listeners are not owned and must be removed before they are destroyed. One added twice is
    // told twice, and a single removal takes out both entries.
    listeners.push_back (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void PresetManager::notifyListeners()
{
    // A copy: a listener may remove itself while it is told.
    const auto toTell = listeners;
    for (auto* l : toTell)
        l->presetsChanged();
}

// isPresetForNode compares this text with the category stored in the file, so changing one of
// these names cuts existing presets off from their nodes.
juce::String PresetManager::categoryForNode (const CompositionNode* node)
{
    if (node == nullptr)
        return "Unknown";

    // The position is the node type's number: 0 is "Pattern", 5 is "Mixer", 22 is "MidiCCOut". The
    // order must follow NodeType, and a null entry or a number past the end gives "Unknown".
    static const char* const byType[] = { "Pattern",   "Generator",  "Playhead",   nullptr,     nullptr,        "Mixer",
                                          "Rhythm",    "Waveform",   "Slicer",     "Sequencer", "MidiOutput",   "MidiInput",
                                          "Group",     "GroupInput", "GroupOutput", "LiveCode", "Granular",     "OscInput",
                                          "OscOutput", "AudioInput", "LinkAudioInput", "MidiSplitter", "MidiCCOut" };
    const int type = node->getNodeType();
    if (type == (int) NodeType::transformer)
    {
        const auto kind = node->saveState()["transformerType"].toString();
        return kind.isNotEmpty() ? "Transformer/" + kind : juce::String ("Transformer");
    }
    if (type == (int) NodeType::plugin)
    {
        const auto* plugin = dynamic_cast<const PluginNode*> (node);
        if (plugin == nullptr)
            return "Plugin";
        if (plugin->internalType == "ambrel")
            return "Ambrel";
        if (plugin->internalType == "pettor")
            return "Pettor";
        if (plugin->internalType == "quarro")
            return "Quarro";
        return plugin->effect ? "Effect" : "Plugin";
    }
    if (type >= 0 && type < (int) std::size (byType) && byType[type] != nullptr)
        return byType[type];
    return "Unknown";
}

} // namespace orvel
