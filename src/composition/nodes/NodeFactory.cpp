// The node factory: CompositionNode::createFromState, which needs every node kind.

#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/transformers/TransformerFactory.h"
#include "base/Logger.h"
#include "base/TreeValues.h"

namespace orvel
{

namespace
{
// The property holding a NodeType number. It is read here before the node exists, because it
// decides which class to build.
const juce::Identifier typeKey ("type");
// Read only for transformer nodes, where the type number alone does not name the class.
const juce::Identifier transformerTypeKey ("transformerType");

// Makes a default-constructed node and leaves its settings unread; the caller restores them. The
// tree is needed here only by the transformer case.
std::unique_ptr<CompositionNode> createOfType (int type, const juce::ValueTree& tree)
{
    // The enum has a fixed underlying type, so casting a number with no enumerator is well defined
    // and falls out of the switch to the final return. With no default label, a compiler can warn
    // when a new kind lacks a case.
    switch (static_cast<NodeType> (type))
    {
        case NodeType::pattern:      return std::make_unique<Pattern>();
        case NodeType::generator:    return std::make_unique<Generator>();
        case NodeType::plugin:       return std::make_unique<PluginNode>();
        case NodeType::mixer:        return std::make_unique<MixerNode>();
        case NodeType::rhythm:       return std::make_unique<Rhythm>();
        case NodeType::sequencer:    return std::make_unique<Sequencer>();
        case NodeType::midiOutput:   return std::make_unique<MidiOutputNode>();
        case NodeType::midiInput:    return std::make_unique<MidiInputNode>();
        case NodeType::group:        return std::make_unique<GroupNode>();
        case NodeType::groupInput:   return std::make_unique<GroupInputNode>();
        case NodeType::groupOutput:  return std::make_unique<GroupOutputNode>();
        case NodeType::oscInput:     return std::make_unique<OscInputNode>();
        case NodeType::oscOutput:    return std::make_unique<OscOutputNode>();
        case NodeType::audioInput:   return std::make_unique<AudioInputNode>();
        case NodeType::midiSplitter: return std::make_unique<MidiSplitterNode>();
        case NodeType::midiCCOut:    return std::make_unique<MidiCCOutNode>();
        case NodeType::slicer:       return std::make_unique<Slicer>();
        case NodeType::liveCode:     return std::make_unique<LiveCode>();
        case NodeType::waveform:     return std::make_unique<Waveform>();
        case NodeType::granular:     return std::make_unique<Granular>();

        // One type number covers a whole family of classes, so a second property picks the member.
        case NodeType::transformer:
        {
            const auto transformerType = readTreeString (tree, transformerTypeKey);
            auto node = createTransformerOfType (transformerType);
            if (node == nullptr)
                juce::Logger::writeToLog ("createFromState: unknown transformer type: " + transformerType);
            // A null node passes through as well: an unknown transformer type is logged and then
            // answered like an unknown kind.
            return std::unique_ptr<CompositionNode> (std::move (node));
        }

        // Reserved numbers: nothing is made for them.
        case NodeType::playhead:
        case NodeType::linkAudioInput:
            return nullptr;
    }

    return nullptr;   // negative or above the table
}
} // namespace

// Builds in two steps, the class first and its saved settings second. Callers must expect null for
// an unknown, reserved or malformed type.
std::unique_ptr<CompositionNode> CompositionNode::createFromState (const juce::ValueTree& tree)
{
    // A tree without "type" counts as type 0; a "type" that is not an integer names no kind.
    const int type = tree.hasProperty (typeKey) ? readTreeInt (tree, typeKey, -1) : 0;
    // Catches the -1 used for an unreadable type and numbers past the table: 22 (MidiCCOut)
    // passes, 23 does not.
    if (type < 0 || type >= numNodeTypes)
        return nullptr;

    auto node = createOfType (type, tree);
    // The virtual call reaches the subclass's own restoreState, which is why it waits until the
    // object is fully constructed.
    if (node != nullptr)
        node->restoreState (tree);
    return node;
}

} // namespace orvel
