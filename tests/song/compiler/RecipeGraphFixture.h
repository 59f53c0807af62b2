#pragma once

// Builds "SongRecipeGraph" trees for compiler tests out of real nodes: each node's own saved tree
// goes under "Nodes", wires are written as the nodes write them, and the musical context keys sit
// on the root as a capture writes them.

#include "composition/nodes/CompositionNode.h"
#include "composition/sources/Pattern.h"
#include "song/compiler/SongCompiler.h"

#include <deque>
#include <memory>
#include <vector>

namespace orvel::test::compiler
{

class RecipeGraphFixture
{
public:
    RecipeGraphFixture()
    {
        graph.setProperty ("primarySourceId", juce::String::repeatedString ("0", 32), nullptr);
        graph.setProperty ("endpointNodeId", juce::String::repeatedString ("0", 32), nullptr);
        graph.setProperty ("tempo", 120.0, nullptr);
        graph.setProperty ("requiresExternalTuning", false, nullptr);
        graph.setProperty ("conductorEnabled", false, nullptr);
        graph.setProperty ("conductorHarmonicRhythmBars", 1.0, nullptr);
        graph.setProperty ("conductorProgressionTemplate", -1, nullptr);
        graph.setProperty ("conductorEnergy", 0.5, nullptr);
        graph.setProperty ("masterKeyScale", "Major", nullptr);
        graph.appendChild (juce::ValueTree ("Nodes"), nullptr);
    }

    /** A node kept by the fixture; written into the graph by `write`. */
    template <typename NodeType>
    NodeType& make()
    {
        auto node = std::make_unique<NodeType>();
        auto& ref = *node;
        nodes.push_back (std::move (node));
        return ref;
    }

    /** A node tree of any type written as is after the kept nodes (the destination, hosted
        plug-ins, hand-made trees). */
    juce::ValueTree& addTree (int type, const juce::String& name = {})
    {
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", type, nullptr);
        tree.setProperty ("id", juce::Uuid().toString(), nullptr);
        if (name.isNotEmpty())
            tree.setProperty ("name", name, nullptr);
        extraTrees.push_back (tree);
        return extraTrees.back();
    }

    /** The destination's tree: a MIDI Output node (type 10) on a channel, or another type. */
    juce::ValueTree& makeDestination (int type = 10, int midiChannel = 0)
    {
        auto& tree = addTree (type, type == 10 ? "MIDI Out" : "4OSC");
        if (type == 10)
            tree.setProperty ("midiChannel", midiChannel, nullptr);
        destinationId = juce::Uuid (tree["id"].toString());
        return tree;
    }

    static void connect (CompositionNode& from, const juce::ValueTree& to, int sourcePort = 0, int targetPort = 0)
    {
        from.addOutputConnection ({ from.getId(), juce::Uuid (to["id"].toString()), sourcePort, targetPort });
    }

    static void connect (juce::ValueTree& from, const juce::ValueTree& to, int sourcePort = 0, int targetPort = 0)
    {
        auto connections = from.getOrCreateChildWithName ("Connections", nullptr);
        juce::ValueTree output ("Output");
        output.setProperty ("targetId", to["id"], nullptr);
        output.setProperty ("sourcePort", sourcePort, nullptr);
        output.setProperty ("targetPort", targetPort, nullptr);
        connections.appendChild (output, nullptr);
    }

    static void connect (CompositionNode& from, const CompositionNode& to, int sourcePort = 0, int targetPort = 0)
    {
        from.addOutputConnection ({ from.getId(), to.getId(), sourcePort, targetPort });
    }

    /** A Pattern of one state `length` beats long holding the notes. */
    Pattern& makePattern (const std::vector<PatternNote>& notes, double length = 4.0)
    {
        auto& pattern = make<Pattern>();
        pattern.states[0].length = length;
        for (const auto& n : notes)
            pattern.addNote (n);
        pattern.reset();
        return pattern;
    }

    /** Writes every kept node's saved tree under "Nodes", in the order made. */
    juce::ValueTree& write()
    {
        auto list = graph.getChildWithName ("Nodes");
        list.removeAllChildren (nullptr);
        for (const auto& node : nodes)
            list.appendChild (node->saveState(), nullptr);
        for (const auto& tree : extraTrees)
            list.appendChild (tree.createCopy(), nullptr);
        return graph;
    }

    song::SongRecipe recipe (double lengthBeats = 4.0, std::int64_t seed = 7)
    {
        song::SongRecipe r;
        r.graph = write().createCopy();
        r.lengthBeats = lengthBeats;
        r.seed = seed;
        return r;
    }

    song::CompileOptions options() const
    {
        song::CompileOptions o;
        o.destinationNodeId = destinationId;
        return o;
    }

    juce::ValueTree graph { "SongRecipeGraph" };
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    std::deque<juce::ValueTree> extraTrees;
    juce::Uuid destinationId { juce::Uuid::null() };
};

inline PatternNote note (double start, int pitch, double duration = 0.5, float velocity = 0.8f, int channel = 1)
{
    PatternNote n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    n.velocity = velocity;
    n.channel = channel;
    return n;
}

/** (beat, note-on?, channel, pitch) of every note message of a performance, in order. */
struct NoteRow
{
    double beat;
    bool on;
    int channel;
    int pitch;
    bool operator== (const NoteRow&) const = default;
};

inline std::vector<NoteRow> noteRows (const song::PerformanceRevision& performance)
{
    std::vector<NoteRow> rows;
    for (const auto& e : performance.events)
        if (e.message.isNoteOnOrOff())
            rows.push_back ({ e.beat, e.message.isNoteOn(), e.message.getChannel(), e.message.getNoteNumber() });
    return rows;
}

} // namespace orvel::test::compiler
