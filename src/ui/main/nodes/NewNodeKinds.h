#pragma once

#include "ui/main/NodeCatalogue.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

class CompositionNode;

/** The node kinds behind the modules menu's, the canvas catalogue's and the selectors' item ids,
    shared by the roads that add and replace nodes. */
struct NewNodeKinds
{
    /** The transformer kind name of a catalogue or modules id, or empty. */
    static juce::String transformerKindForId (int id);
    static const NodeCatalogue::Item* findItem (const std::vector<NodeCatalogue::Item>& items, int id);

    /** A hosted plug-in chosen from a catalogue list: list 1 (instruments and MIDI effects) from
        instrumentBase, list 2 (effects) from effectBase. */
    struct HostedChoice
    {
        juce::String name, format;
        bool effect = false, midiEffect = false;
    };
    static std::optional<HostedChoice> hostedChoice (const HostedPluginLists& lists, int id, int instrumentBase, int effectBase);

    /** A new sample source or Audio Input for a catalogue id (4 Waveform, 5 Slicer, 57 Granular,
        60 Audio Input) with its starting audio: a Waveform holds a random wave of the library, a
        Slicer or Granular node a random library entry (the Slicer sliced at its transients). Null
        for other ids. */
    static std::unique_ptr<CompositionNode> makeSampleSource (int addId);
    /** A node of a source or I/O kind with its default content, or null when the kind is not
        available in this build. */
    static std::unique_ptr<CompositionNode> makeCatalogueNode (int addId);
};

} // namespace orvel
