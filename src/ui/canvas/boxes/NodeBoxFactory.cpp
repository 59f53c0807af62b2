/*
 * Picks the canvas component for a node from the type number the node reports. The switch is the
 * one place here that ties a type to a box class; the boxes then cast the node to the concrete
 * class they expect, as the pattern, plug-in, rhythm and sequencer boxes do, so a type and a box
 * class that disagree leave the box without a typed node to read. A new kind of node needs its
 * include and its case here to get a box of its own.
 */
#include "ui/canvas/boxes/NodeBoxFactory.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/boxes/AudioInputNodeComponent.h"
#include "ui/canvas/boxes/GeneratorNodeComponent.h"
#include "ui/canvas/boxes/GroupIONodeComponent.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"
#include "ui/canvas/boxes/MidiCCOutNodeComponent.h"
#include "ui/canvas/boxes/MidiInputNodeComponent.h"
#include "ui/canvas/boxes/MidiOutputNodeComponent.h"
#include "ui/canvas/boxes/MidiSplitterNodeComponent.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/canvas/boxes/OscInputNodeComponent.h"
#include "ui/canvas/boxes/OscOutputNodeComponent.h"
#include "ui/canvas/boxes/PatternNodeComponent.h"
#include "ui/canvas/boxes/PluginNodeComponent.h"
#include "ui/canvas/boxes/RhythmNodeComponent.h"
#include "ui/canvas/boxes/SequencerNodeComponent.h"
#include "ui/canvas/boxes/TransformerNodeComponent.h"
#include "ui/canvas/boxes/samples/GranularNodeComponent.h"
#include "ui/canvas/boxes/samples/SlicerNodeComponent.h"
#include "ui/canvas/boxes/samples/WaveformNodeComponent.h"

namespace orvel
{

// The caller owns the returned box, but the node stays a plain pointer that boxes such as the
// pattern box go on reading, so the node has to outlive its box.
std::unique_ptr<NodeComponent> makeNodeBox (CompositionNode* node, OrvelProject* project)
{
    // The null test comes before getNodeType, so a null node is not dereferenced; it takes the
    // group branch and GroupNodeComponent receives the null.
    switch (node != nullptr ? (NodeType) node->getNodeType() : NodeType::group)
    {
        case NodeType::pattern:      return std::make_unique<PatternNodeComponent> (node);
        case NodeType::generator:    return std::make_unique<GeneratorNodeComponent> (node);
        case NodeType::transformer:  return std::make_unique<TransformerNodeComponent> (node);
        case NodeType::plugin:       return std::make_unique<PluginNodeComponent> (node);
        // The mixer box is the one box that also receives the project; for other kinds the
        // argument goes unused.
        case NodeType::mixer:        return std::make_unique<MixerNodeComponent> (node, project);
        case NodeType::rhythm:       return std::make_unique<RhythmNodeComponent> (node);
        case NodeType::sequencer:    return std::make_unique<SequencerNodeComponent> (node);
        case NodeType::midiOutput:   return std::make_unique<MidiOutputNodeComponent> (node);
        case NodeType::midiInput:    return std::make_unique<MidiInputNodeComponent> (node);
        case NodeType::oscInput:     return std::make_unique<OscInputNodeComponent> (node);
        case NodeType::oscOutput:    return std::make_unique<OscOutputNodeComponent> (node);
        case NodeType::audioInput:   return std::make_unique<AudioInputNodeComponent> (node);
        case NodeType::midiSplitter: return std::make_unique<MidiSplitterNodeComponent> (node);
        case NodeType::midiCCOut:    return std::make_unique<MidiCCOutNodeComponent> (node);
        case NodeType::group:        return std::make_unique<GroupNodeComponent> (node);
        // Both port kinds share one class that is given just the node, so any difference between
        // them has to come from the node.
        case NodeType::groupInput:
        case NodeType::groupOutput:  return std::make_unique<GroupIONodeComponent> (node);
        case NodeType::waveform:     return std::make_unique<WaveformNodeComponent> (node);
        case NodeType::slicer:       return std::make_unique<SlicerNodeComponent> (node);
        case NodeType::granular:     return std::make_unique<GranularNodeComponent> (node);
        // Live code has no box of its own yet.
        case NodeType::liveCode:
        // These labels give the same result as default. A type value without a case ends here too
        // and gets the plain base box instead of a null pointer.
        case NodeType::playhead:
        case NodeType::linkAudioInput:
        default:                     return std::make_unique<NodeComponent> (node);
    }
}

} // namespace orvel
