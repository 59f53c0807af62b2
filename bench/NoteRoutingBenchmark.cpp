/*
 * Measures what it costs to deliver a note through a project's routing graph, once by way of the
 * cached table and once by walking the graph. ChainGraph builds independent chains whose
 * transformers hand each note back to the project for the next hop, so a note fed in at a source
 * travels on to the counter at the end. routeChains delivers one round untimed, then times further
 * rounds and reports allocations and arrivals per source delivery. The slow flag has to steer both
 * the first delivery and the later hops, or a run would mix the two paths.
 */
#include "AllocationCounter.h"
#include "BenchEngineSupport.h"

#include "composition/transformers/Transformer.h"
#include "core/project/playback/NoteRouter.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using orvel::bench::NoDevices;
using orvel::bench::TempStorage;
using orvel::bench::threadAllocations;

namespace
{
/** A Transformer that passes every note on unchanged. */
class PassOn : public orvel::Transformer
{
public:
    PassOn() : Transformer ("Bench Pass") {}
    bool transform (orvel::NoteEvent&) override { return true; }
};

/** A Transformer at the end of each chain that counts what arrives. */
class Counter : public orvel::Transformer
{
public:
    Counter() : Transformer ("Bench Count") {}
    bool transform (orvel::NoteEvent&) override
    {
        ++received;
        return false;
    }
    long received = 0;
};

constexpr int numSources = 100;
constexpr int chainHops = 4;

/** 100 sources, each feeding its own chain of Transformers 4 hops long. With slow set, every
    delivery step, the chains' own included, walks the graph instead of the table. */
struct ChainGraph
{
    explicit ChainGraph (bool slow)
        : engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>()),
          project (std::make_unique<orvel::OrvelProject> (engine))
    {
        for (int s = 0; s < numSources; ++s)
        {
            auto* source = project->addNode (std::make_unique<PassOn>());
            sources.push_back (source);
            orvel::CompositionNode* previous = source;

            // With chainHops at 4, hops 1 to 3 add a PassOn and hop 4 adds the Counter, so a chain
            // holds five nodes, its source included.
            for (int hop = 1; hop <= chainHops; ++hop)
            {
                auto* next = hop < chainHops ? project->addNode (std::make_unique<PassOn>())
                                             : project->addNode (std::make_unique<Counter>());
                auto* transformer = static_cast<orvel::Transformer*> (next);
                auto& p = *project;
                // The transformer pointer and slow are captured by value because the callback
                // outlives this iteration; p refers to the project itself. Passing on the current
                // hop count, rather than 0, keeps a note's depth counted from node to node.
                transformer->onNoteEvent = [&p, transformer, slow] (const orvel::NoteEvent& e)
                {
                    if (slow)
                        p.routeNoteEventSlow (transformer, e, -1, orvel::NoteRouter::getCurrentHopCount());
                    else
                        p.routeNoteEvent (transformer, e, -1, orvel::NoteRouter::getCurrentHopCount());
                };

                const orvel::NodeConnection c { previous->getId(), next->getId(), 0, 0 };
                previous->addOutputConnection (c);
                next->addInputConnection (c);
                previous = next;
                if (hop == chainHops)
                    counters.push_back (static_cast<Counter*> (next));
            }
        }
    }

    ~ChainGraph() { project.reset(); }

    // Members are destroyed in reverse order, so JUCE is up before the engine and outlives it.
    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::engine::Engine engine;
    std::unique_ptr<orvel::OrvelProject> project;
    // Borrowed pointers: the project took over the nodes, so these are valid only while it exists.
    std::vector<orvel::CompositionNode*> sources;
    std::vector<Counter*> counters;
};

// One note from each of the 100 sources through its 4-hop chain; items are source deliveries.
void routeChains (benchmark::State& state, bool slow)
{
    ChainGraph graph (slow);
    orvel::NoteEvent note;
    note.isNoteOn = false; // a note-off passes untracked Transformers like a note-on, without activity counting

    const auto deliverAll = [&]
    {
        for (auto* source : graph.sources)
            if (slow)
                graph.project->routeNoteEventSlow (source, note, -1, 0);
            else
                graph.project->routeNoteEvent (source, note, -1, 0);
    };

    deliverAll(); // builds the table
    const long allocationsBefore = threadAllocations();
    long rounds = 0;

    for (auto _ : state)
    {
        deliverAll();
        ++rounds;
    }

    state.SetItemsProcessed (rounds * numSources);
    state.counters["allocs_per_delivery"] = (double) (threadAllocations() - allocationsBefore) / (double) (rounds * numSources);
    // The untimed first delivery reached the counter too, hence rounds + 1: after 1000 rounds,
    // 1001 arrivals over 1001 give 1.0. Only the first chain is sampled.
    state.counters["arrived_per_delivery"] = (double) graph.counters.front()->received / (double) (rounds + 1);
}

void BM_RouteCachedTable (benchmark::State& state) { routeChains (state, false); }
void BM_RouteSlowWalk (benchmark::State& state) { routeChains (state, true); }

} // namespace

BENCHMARK (BM_RouteCachedTable)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RouteSlowWalk)->Unit (benchmark::kMicrosecond);
