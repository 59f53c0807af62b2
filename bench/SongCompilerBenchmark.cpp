// Compiling recipes offline: a short five-node recipe, the same with modulation and long lane
// lists, a long thirty-node one, and how soon a cancel set from another thread ends a long compile.

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "song/compiler/SongCompiler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace orvel;
using namespace orvel::song;

/** `chains` chains of a 16-note Pattern and a number of transformers, all into one MIDI Output
    destination; returns the recipe and fills the destination id. */
SongRecipe makeRecipe (int chains, int transformersPerChain, double lengthBeats, juce::Uuid& destination)
{
    SongRecipe recipe;
    recipe.lengthBeats = lengthBeats;
    recipe.seed = 99;
    juce::ValueTree nodes ("Nodes");

    juce::ValueTree out ("CompositionNode");
    out.setProperty ("type", 10, nullptr);
    destination = juce::Uuid();
    out.setProperty ("id", destination.toString(), nullptr);
    out.setProperty ("midiChannel", 0, nullptr);

    for (int c = 0; c < chains; ++c)
    {
        std::vector<std::unique_ptr<CompositionNode>> chain;
        auto pattern = std::make_unique<Pattern>();
        for (int i = 0; i < 16; ++i)
        {
            PatternNote n;
            n.start = i * 0.25;
            n.duration = 0.2;
            n.pitch = 48 + (i * 7 + c) % 36;
            pattern->addNote (n);
        }
        chain.push_back (std::move (pattern));
        for (int t = 0; t < transformersPerChain; ++t)
        {
            if (t % 2 == 0)
            {
                auto transpose = std::make_unique<TransposeTransformer>();
                transpose->setSemitones (t % 5);
                chain.push_back (std::move (transpose));
            }
            else
            {
                chain.push_back (std::make_unique<VelocityScaler>());
            }
        }
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i]->addOutputConnection ({ chain[i]->getId(), chain[i + 1]->getId(), 0, 0 });
        chain.back()->addOutputConnection ({ chain.back()->getId(), destination, 0, 0 });
        for (const auto& node : chain)
            nodes.appendChild (node->saveState(), nullptr);
    }
    nodes.appendChild (out, nullptr);
    recipe.graph.appendChild (nodes, nullptr);
    return recipe;
}

/** Times whole compiles of the recipe and counts the events of one. */
void runCompiles (benchmark::State& state, const SongRecipe& recipe, const CompileOptions& options)
{
    std::size_t events = 0;
    for (auto _ : state)
    {
        const auto result = SongCompiler::compile (recipe, options, nullptr);
        if (result.status != CompileStatus::ok)
        {
            state.SkipWithError (result.message.toRawUTF8());
            return;
        }
        events = result.performance->events.size();
    }
    state.counters["events"] = (double) events;
}

void compileRecipe (benchmark::State& state, int chains, int transformers, double beats)
{
    juce::Uuid destination;
    const auto recipe = makeRecipe (chains, transformers, beats, destination);
    CompileOptions options;
    options.destinationNodeId = destination;
    runCompiles (state, recipe, options);
}

// Target: under 100 ms.
void BM_SongCompile32Beats5Nodes (benchmark::State& state) { compileRecipe (state, 1, 4, 32.0); }
BENCHMARK (BM_SongCompile32Beats5Nodes)->Unit (benchmark::kMillisecond);

/** A lane holding one value over the whole recipe. */
SongAutomationLane constantLane (const juce::Uuid& owner, const juce::String& parameterId, double lengthBeats, float value)
{
    SongAutomationLane lane;
    lane.address.ownerId = owner;
    lane.address.parameterId = parameterId;
    AutomationEnvelope envelope;
    envelope.startBeat = 0.0;
    envelope.lengthBeats = lengthBeats;
    AutomationPoint point;
    point.value = value;
    envelope.points.push_back (point);
    lane.envelopes.push_back (envelope);
    return lane;
}

// The five-node recipe with eight LFOs on its Pattern, and 200 recipe lanes and 200 song lanes
// on controls it does not have plus one lane on each LFO's rate and each route's depth: the
// loop plays the matrix's lanes on every step. Compare with BM_SongCompile32Beats5Nodes.
void BM_SongCompile32Beats5NodesWithLanes (benchmark::State& state)
{
    juce::Uuid destination;
    auto recipe = makeRecipe (1, 4, 32.0, destination);
    const auto patternId = recipe.graph.getChildWithName ("Nodes").getChild (0)["id"].toString();

    ModulationMatrix matrix;
    CompileOptions options;
    options.destinationNodeId = destination;
    for (int i = 0; i < 8; ++i)
    {
        auto* lfo = matrix.addLFOSource ("LFO " + juce::String (i + 1));
        const auto route = matrix.addRoute (lfo->id, patternId + ":velocityScale", 0.1f);
        recipe.automationLanes.push_back (constantLane (lfo->id, "source:frequency", 32.0, 0.2f + 0.05f * (float) i));
        options.songAutomation.push_back (constantLane (route, "depth", 32.0, 0.5f));
    }
    recipe.graph.appendChild (matrix.toValueTree(), nullptr);
    for (int i = 0; i < 200; ++i)
    {
        recipe.automationLanes.push_back (constantLane (juce::Uuid(), "gain", 32.0, 0.5f));
        options.songAutomation.push_back (constantLane (juce::Uuid(), "pan", 32.0, 0.5f));
    }

    runCompiles (state, recipe, options);
}
BENCHMARK (BM_SongCompile32Beats5NodesWithLanes)->Unit (benchmark::kMillisecond);

// Target: under 5 s.
void BM_SongCompile512Beats30Nodes (benchmark::State& state) { compileRecipe (state, 6, 4, 512.0); }
BENCHMARK (BM_SongCompile512Beats30Nodes)->Unit (benchmark::kMillisecond)->Iterations (1);

// Target: under 10 ms from setting the flag to the compile's return.
void BM_SongCompileCancelLatency (benchmark::State& state)
{
    juce::Uuid destination;
    const auto recipe = makeRecipe (6, 4, 4096.0, destination);
    CompileOptions options;
    options.destinationNodeId = destination;
    for (auto _ : state)
    {
        std::atomic<bool> cancel { false };
        std::atomic<bool> started { false };
        std::chrono::steady_clock::time_point returned;
        CompileStatus status = CompileStatus::ok;
        std::thread worker ([&]
        {
            started = true;
            status = SongCompiler::compile (recipe, options, &cancel).status;
            returned = std::chrono::steady_clock::now();
        });
        while (! started)
            std::this_thread::yield();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto setAt = std::chrono::steady_clock::now();
        cancel = true;
        worker.join();
        if (status != CompileStatus::cancelled)
        {
            state.SkipWithError ("the compile was not cancelled");
            return;
        }
        state.SetIterationTime (std::chrono::duration<double> (returned - setAt).count());
    }
}
BENCHMARK (BM_SongCompileCancelLatency)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
