#pragma once

#include "core/presets/PresetInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace orvel
{

class CompositionNode;

/** "Presets" in the "Orvel" folder of the user's documents folder. */
juce::File getPresetsFolder();

/** The node presets (".ovp" files) found in the presets folder: their list, searches and
    categories, and the actions on them (apply to a node, favourite, delete, export, import).
    A preset file is the XML of an "OrvelPreset" tree with a "Metadata" child and a "NodeState"
    child (a node save tree). Owned by the engine host. Message thread only. */
class PresetManager
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** After a rescan for a delete or an import, and after a favourite change. */
        virtual void presetsChanged() = 0;
    };

    /** Creates the folder (with its parents) when missing; does not scan. */
    explicit PresetManager (const juce::File& presetsFolder);

    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }
    const std::vector<PresetInfo>& getPresets() const noexcept { return presets; }

    /** Rebuilds the list from every "*.ovp" file below the folder (links followed, each folder
        once), leaving out files without a name, sorted by category, then name (case-sensitive). */
    void scan();
    /** scan, then tells the listeners (after a preset was written). */
    void rescan();
    /** One file's metadata; an unreadable or foreign file gives an entry without a name. */
    static PresetInfo readPresetInfo (const juce::File& file);

    /** Copies of the presets whose name, description, category or a tag contains the text,
        ignoring case, in list order; every preset for an empty text. */
    std::vector<PresetInfo> search (const juce::String& text) const;
    /** The distinct categories, sorted ignoring case. */
    juce::StringArray getCategories() const;

    /** The preset file's "NodeState" child; invalid when the file is missing or unreadable. */
    static juce::ValueTree loadNodeState (const PresetInfo& preset);

    /** Whether the preset may be loaded into the node: its category is the node's, and for a
        Plugin node its built-in type and plug-in identifier are the node's as well. */
    static bool isPresetForNode (const PresetInfo& preset, const CompositionNode& node);

    /** Rebuilds the node from the preset's node state, keeping the node's id, names, position,
        clock ratio, kind, plug-in identity and cables. A hosted plug-in takes the preset's plug-in
        state only when the preset was made from the same plug-in. */
    void applyPreset (const PresetInfo& preset, CompositionNode* node);

    /** Sets the flag on the entry, in the file's metadata and on the list's entry for that file. */
    void setFavorite (PresetInfo& preset, bool isFavorite);
    /** Refused for factory presets and missing files. */
    bool deletePreset (const PresetInfo& preset);
    bool exportPreset (const PresetInfo& preset, const juce::File& destination);
    /** Copies an ".ovp" file with the root "OrvelPreset" into the folder of its category (or
        "Imported" when that is missing or not a safe folder name inside the presets folder),
        numbering the name (" 2", " 3" ...) when it is taken. */
    bool importPreset (const juce::File& source);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The node kind's preset category ("Pattern", "Transformer/Humanize", "Ambrel", ...). */
    static juce::String categoryForNode (const CompositionNode* node);

    /** The folder a preset of that category is filed in: the category's "/"-separated parts as
        subfolders, or "Imported" when a part is empty, ".", "..", not a legal file name, or the
        result would not lie inside the presets folder. */
    juce::File folderForCategory (const juce::String& category) const;

private:
    void notifyListeners();

    juce::File presetsFolder;
    std::vector<PresetInfo> presets;
    std::vector<Listener*> listeners;
};

} // namespace orvel
