#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace orvel
{

class MidiCCBindingManager;

namespace engine
{
class LevelMeasurer;
}

/** What source cards need from outside the modulation panel. The main component fills the
    first four; a card copies the set it is given. Any callback may be empty, and callers skip
    an empty one. */
struct SourcePanelDeps
{
    using NodeList = std::vector<std::pair<juce::String, juce::String>>;

    /** (node id text, node name) of every Pattern, Rhythm, Generator and Transformer node, in node order. */
    std::function<NodeList()> getNoteSourceNodes;
    /** (node id text, node name) of every Plugin node that has its engine plug-in now. */
    std::function<NodeList()> getPluginNodes;
    /** The level measurer of the plug-in of the Plugin node with that id, or null. */
    std::function<engine::LevelMeasurer* (const juce::String& nodeId)> getLevelMeasurer;
    /** The project's controller binding manager, or null. */
    std::function<MidiCCBindingManager*()> getMidiCCBindingManager;
    /** Called by the macro knob card after a MIDI learn made a binding. */
    std::function<void()> onMacroBindingLearned;
};

} // namespace orvel
