// Memory held by a full undo history: 100 snapshots of a 200-node project tree built from the
// nodes' own saved states, each snapshot one canvas move apart (what dragging nodes records).
// The heap growth is measured with the allocator's own totals (mallinfo2), because the framework's
// arrays allocate with malloc and would escape a count of operator new.

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/file/ProjectUndoHistory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int undoNumNodes = 200;
constexpr int undoNotesPerPattern = 16;

long long heapBytesInUse()
{
    const auto info = mallinfo2();
    return (long long) (info.uordblks + info.hblkhd);
}

std::unique_ptr<orvel::CompositionNode> makeNode (int index)
{
    using orvel::NodeType;
    static const auto transformerTypes = orvel::getKnownTransformerTypes();

    juce::ValueTree seed ("CompositionNode");
    // A mix close to a large live set: patterns, generators, rhythms, transformers and players.
    const NodeType kinds[] = { NodeType::pattern, NodeType::transformer, NodeType::generator, NodeType::transformer,
                               NodeType::pattern, NodeType::rhythm, NodeType::transformer, NodeType::sequencer,
                               NodeType::plugin, NodeType::midiOutput };
    const auto kind = index == 0 ? NodeType::mixer : kinds[index % 10];
    seed.setProperty ("type", orvel::toInt (kind), nullptr);
    if (kind == NodeType::transformer)
        seed.setProperty ("transformerType", transformerTypes[(index / 10) % transformerTypes.size()], nullptr);

    auto node = orvel::CompositionNode::createFromState (seed);
    if (node == nullptr)
        return nullptr;

    node->name = "Node " + juce::String (index);
    node->posX = (float) (index % 20) * 160.0f;
    node->posY = (float) (index / 20) * 120.0f;

    if (auto* pattern = dynamic_cast<orvel::Pattern*> (node.get()))
    {
        for (int i = 0; i < undoNotesPerPattern; ++i)
        {
            orvel::PatternNote note;
            note.start = i * 0.25;
            note.duration = 0.2;
            note.pitch = 48 + (i * 7 + index) % 36;
            pattern->addNote (note);
        }
    }
    return node;
}

/** The project tree: root properties and the "Nodes" child of every node's saveState tree. */
juce::ValueTree makeProjectTree (std::vector<std::unique_ptr<orvel::CompositionNode>>& nodes)
{
    juce::ValueTree project ("OrvelProject");
    project.setProperty ("schemaVersion", 4, nullptr);
    project.setProperty ("tempo", 124.0, nullptr);
    project.setProperty ("randomSeed", (juce::int64) 8723465, nullptr);
    project.setProperty ("masterKeyScale", "Dorian", nullptr);

    juce::ValueTree list ("Nodes");
    for (auto& node : nodes)
        list.appendChild (node->saveState(), nullptr);
    project.appendChild (list, nullptr);
    return project;
}

void hundredSnapshotsOf200Nodes (benchmark::State& state)
{
    std::vector<std::unique_ptr<orvel::CompositionNode>> nodes;
    for (int i = 0; (int) nodes.size() < undoNumNodes && i < 10 * undoNumNodes; ++i)
        if (auto node = makeNode (i))
            nodes.push_back (std::move (node));
    if ((int) nodes.size() != undoNumNodes)
    {
        state.SkipWithError ("the node factory did not make 200 nodes");
        return;
    }

    // One tree per step of a drag, made before measuring so that only the history's copies count.
    std::vector<juce::ValueTree> steps;
    for (int step = 0; step < orvel::ProjectUndoHistory::maxSnapshots; ++step)
    {
        nodes[(size_t) step % nodes.size()]->posX += 8.0f;
        steps.push_back (makeProjectTree (nodes));
    }

    const auto xmlBytes = steps.front().toXmlString().getNumBytesAsUTF8();
    long long bytes = 0;
    int kept = 0;

    for (auto _ : state)
    {
        const auto before = heapBytesInUse();
        {
            orvel::ProjectUndoHistory history;
            for (const auto& tree : steps)
                history.push (tree);
            bytes = heapBytesInUse() - before;
            kept = history.getNumSnapshots();
            benchmark::DoNotOptimize (kept);
        }
    }

    state.counters["snapshots"] = kept;
    state.counters["bytes"] = (double) bytes;
    state.counters["bytesPerSnapshot"] = (double) bytes / (double) std::max (1, kept);
    state.counters["xmlBytesPerSnapshot"] = (double) xmlBytes;
}
} // namespace

BENCHMARK (hundredSnapshotsOf200Nodes)->Unit (benchmark::kMillisecond)->MinTime (2.0);
