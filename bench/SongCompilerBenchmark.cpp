// Compiling recipes offline: a short five-node recipe, a long thirty-node one, and how soon a
// cancel set from another thread ends a long compile.

#include "composition/sources/Pattern.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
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

void compileRecipe (benchmark::State& state, int chains, int transformers, double beats)
{
    juce::Uuid destination;
    const auto recipe = makeRecipe (chains, transformers, beats, destination);
    CompileOptions options;
    options.destinationNodeId = destination;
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

// Target: under 100 ms.
void BM_SongCompile32Beats5Nodes (benchmark::State& state) { compileRecipe (state, 1, 4, 32.0); }
BENCHMARK (BM_SongCompile32Beats5Nodes)->Unit (benchmark::kMillisecond);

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
