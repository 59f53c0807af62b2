// Capturing the recipe graph of a 30-node chain (a Pattern, 28 Transposes and a 4osc instrument
// on its own track) on the message thread, as placing a state does. Target: under 20 ms.

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginCache.h"
#include "engine/UIBehaviour.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{

// Stores the same connection record at both ends, as output of the source and input of the target.
// Both nodes must already have their final ids, since the record refers to them by id.
void wire (orvel::CompositionNode& source, orvel::CompositionNode& target)
{
    const orvel::NodeConnection c { source.getId(), target.getId(), 0, 0 };
    source.addOutputConnection (c);
    target.addInputConnection (c);
}

void CaptureRecipeGraphOfAChain (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The engine is declared before the project so that it is destroyed after it; the project is
    // built on this engine.
    orvel::engine::Engine engine (std::make_unique<orvel::bench::TempStorage>(), nullptr, std::make_unique<orvel::bench::NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());
    auto project = std::make_unique<orvel::OrvelProject> (engine);

    auto* previous = project->addNode (std::make_unique<orvel::Pattern>());
    const auto sourceId = previous->getId();
    for (int i = 0; i < 28; ++i)
    {
        auto* next = project->addNode (std::make_unique<orvel::TransposeTransformer>());
        wire (*previous, *next);
        // Moving previous along makes each new node the target of the one before it, so the nodes
        // form a single line.
        previous = next;
    }

    auto node = std::make_unique<orvel::PluginNode>();
    auto* track = project->getEdit()->insertNewAudioTrack();
    node->setTrack (track);
    auto plugin = project->getEdit()->getPluginCache().createNewPlugin ("4osc");
    if (plugin == nullptr)
    {
        state.SkipWithError ("no 4osc plug-in");
        return;
    }
    track->getPluginList().insertPlugin (plugin, 0);
    node->setPlugin (plugin);
    // The track and plug-in are set before this line because the move leaves node empty; from here
    // on the instrument is reached through the returned pointer.
    auto* instrument = project->addNode (std::move (node));
    wire (*previous, *instrument);

    auto& controller = project->getSongController();
    // The result is dropped: the call is made so that any work the registry does on first use
    // falls outside the timed loop.
    controller.getParameterRegistry();
    auto& impl = controller.getImpl();

    int nodes = 0;
    for (auto _ : state)
    {
        const auto graph = impl.captureRecipeGraph (sourceId, instrument->getId(), 1, nullptr);
        // Counting the children of "Nodes" is part of the timed work, but it is small beside the
        // capture.
        nodes = graph.getChildWithName ("Nodes").getNumChildren();
        benchmark::DoNotOptimize (nodes);
    }
    // One Pattern, 28 Transposes and one instrument make 30, so a lower figure would mean that the
    // capture left part of the chain out.
    state.counters["nodes"] = nodes;
}

} // namespace

BENCHMARK (CaptureRecipeGraphOfAChain)->Unit (benchmark::kMillisecond);
