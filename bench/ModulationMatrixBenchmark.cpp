#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using orvel::bench::threadAllocations;

namespace
{
/** 16 sources of eight kinds (two each), 32 node-like targets and 64 routes with mixed curves,
    rates and polarities, 8 of them to the sources' own parameters. */
void buildMixedMatrix (orvel::ModulationMatrix& matrix)
{
    std::vector<orvel::ModSource*> sources;
    for (int pair = 0; pair < 2; ++pair)
    {
        auto* lfo = matrix.addLFOSource ("LFO");
        lfo->setWaveform (pair == 0 ? orvel::LFOSource::sine : orvel::LFOSource::sampleAndHold);
        auto* steps = matrix.addStepSequencerSource ("Steps", 16);
        steps->setSmooth (pair == 1);
        for (int i = 0; i < 16; ++i)
            steps->setStepValue (i, (float) (i % 5) / 4.0f - 0.5f);
        auto* random = matrix.addRandomSource ("Random");
        random->setMode (pair == 0 ? orvel::RandomSource::smoothMode : orvel::RandomSource::noise);
        auto* envelope = matrix.addEnvelopeSource ("Env");
        envelope->setTriggerNodeId ("0123456789abcdef0123456789abcdef");
        auto* macro = matrix.addMacroKnobSource ("Macro");
        macro->setKnobValue (0.3f);
        auto* midi = matrix.addMidiSource ("Midi");
        auto* pattern = matrix.addMiniNotationSource ("Pattern");
        pattern->setPatternText ("0 0.25 [0.5 1] 0.75");
        auto* automation = matrix.addAutomationSource ("Auto");
        for (int i = 0; i < 32; ++i)
            automation->addBreakpoint (i * 0.5, (float) ((i * 7) % 11) / 5.0f - 1.0f);
        sources.insert (sources.end(), { lfo, steps, random, envelope, macro, midi, pattern, automation });
    }

    for (int i = 0; i < 32; ++i)
        matrix.registerTarget (std::make_shared<orvel::ModTarget> ("node:" + juce::String (i), "Node", 0.0f, 1.0f, 0.5f));

    for (int r = 0; r < 64; ++r)
    {
        auto* source = sources[(size_t) (r % 16)];
        juce::String target = "node:" + juce::String ((r * 5) % 32);
        if (r % 8 == 7)
        {
            auto* other = sources[(size_t) ((r + 3) % 16)];
            const auto params = other->getModulatableSourceParams();
            if (! params.empty())
                target = "mod:" + other->id.toString() + ":" + params.front().paramId;
        }
        const auto route = matrix.addRoute (source->id, target, 0.25f + 0.01f * (float) (r % 50));
        matrix.setRouteCurve (route, (orvel::CurveType) (r % 4));
        matrix.setRouteRateMultiplier (route, r % 3 == 0 ? 1.0f : 0.5f * (float) (1 + r % 4));
        matrix.setRouteBipolar (route, r % 5 != 0);
    }
}

// One evaluation step as the clock hook runs it (source-parameter bases, automation pass,
// process) with 64 routes from 16 sources: p50 and p99 of single steps, and heap allocations
// per steady-state step (target 0).
void BM_ModulationStep (benchmark::State& state)
{
    orvel::ModulationMatrix matrix;
    buildMixedMatrix (matrix);
    double beat = 0.0;
    for (int i = 0; i < 100; ++i, beat += 0.016)   // resolves once, warms up
        matrix.process (0.008, beat, 120.0);

    std::vector<double> samples;
    samples.reserve (1 << 20);
    long allocations = 0, steps = 0;

    for (auto _ : state)
    {
        beat += 0.016;
        const long before = threadAllocations();
        const auto start = std::chrono::steady_clock::now();
        matrix.syncSourceParamTargets();
        matrix.processAutomationSources (beat, 120.0);
        matrix.process (0.008, beat, 120.0);
        const auto end = std::chrono::steady_clock::now();
        allocations += threadAllocations() - before;
        ++steps;
        if (samples.size() < samples.capacity())
            samples.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    if (! samples.empty())
    {
        std::sort (samples.begin(), samples.end());
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min (samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["allocs_per_step"] = steps > 0 ? (double) allocations / (double) steps : 0.0;
}
BENCHMARK (BM_ModulationStep);

// fromValueTree of the same matrix while another thread evaluates it, a step every 0.2 ms: the
// longest time one evaluation waited for (the load's lock hold as the clock feels it), next to the
// load's own duration.
void BM_ModulationLoadLockHold (benchmark::State& state)
{
    orvel::ModulationMatrix model;
    buildMixedMatrix (model);
    const auto tree = model.toValueTree();

    orvel::ModulationMatrix matrix;
    for (int i = 0; i < 32; ++i)
        matrix.registerTarget (std::make_shared<orvel::ModTarget> ("node:" + juce::String (i), "Node", 0.0f, 1.0f, 0.5f));
    matrix.fromValueTree (tree);

    std::atomic<bool> done { false };
    std::atomic<double> longestStepUs { 0.0 };
    std::thread clock ([&]
    {
        double beat = 0.0, longest = 0.0;
        while (! done.load (std::memory_order_relaxed))
        {
            beat += 0.016;
            const auto start = std::chrono::steady_clock::now();
            matrix.process (0.008, beat, 120.0);
            const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
            longest = std::max (longest, us);
            longestStepUs.store (longest, std::memory_order_relaxed);
            // A clock steps every few milliseconds; without a pause this loop would starve the
            // loading thread of the spin lock and measure that instead.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    double longestLoadUs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        matrix.fromValueTree (tree);
        longestLoadUs = std::max (longestLoadUs,
                                  std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }

    done = true;
    clock.join();
    state.counters["longest_clock_wait_us"] = longestStepUs.load();
    state.counters["longest_load_us"] = longestLoadUs;
}
BENCHMARK (BM_ModulationLoadLockHold)->UseRealTime();
} // namespace
