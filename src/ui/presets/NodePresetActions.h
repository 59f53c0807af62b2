#pragma once

#include "core/presets/PresetFiles.h"
#include "core/presets/PresetInfo.h"

#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class MainComponent;
class PresetManager;

/** The main window's node preset actions: loading a preset into the selected node (or the node
    whose editor is shown) and saving a node as a new preset after asking for its name. Results
    are told in the status line. Message thread only. */
class NodePresetActions
{
public:
    NodePresetActions (MainComponent& owner, PresetManager& presets) : main (owner), manager (presets) {}

    /** Loads into the node of the selected box, else of the shown editor. A preset of another
        category, built-in type or plug-in is refused with the mismatch status. The preset is
        applied first and then recorded, so undo brings back the node before it and redo the
        preset. Returns the node it was loaded into, or null when nothing was loaded. */
    CompositionNode* loadPreset (const PresetInfo& preset);

    /** Asks for a name (suggesting the node's), then writes the preset into its category's
        folder and lists it. */
    void savePresetForNode (CompositionNode& node);
    /** Writes the node as a preset with these details and rescans; the file, or an invalid file
        (with the reason in the status line) when nothing was written. */
    juce::File savePreset (CompositionNode& node, const PresetDetails& details);

    /** Asks for the new preset's name and answers once with it (empty: cancelled). The default
        shows a box; tests put their own answer in. */
    std::function<void (const juce::String& suggestedName, std::function<void (const juce::String&)>)> askForPresetName;

    /** The node of the selected box, else the node of the shown editor; null with neither. */
    CompositionNode* findTargetNode() const;

private:
    MainComponent& main;
    PresetManager& manager;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace orvel
