#include "AllocationCounter.h"

#include "song/automation/ParameterRuntimePlan.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{
/** 500 controls, each with 10 song and 10 clip envelopes holding 10,000 points between them
    (500 each, linear and curved), a live override on every seventh and a modulation stream of
    4,096 samples on every one. The envelopes tile 0..160 beats, so each lookup walks the list. */
struct LargePlan
{
    static constexpr int entries = 500, envelopesPerList = 10, pointsPerEnvelope = 500;
    static constexpr double envelopeBeats = 8.0;

    LargePlan()
    {
        auto stream = std::make_shared<orvel::song::DeterministicControlStream>();
        for (int i = 0; i < 4096; ++i)
            stream->samples.push_back ({ i * 0.04, 0.05f * (float) ((i * 37) % 11) / 11.0f });

        for (int i = 0; i < entries; ++i)
        {
            orvel::song::ParameterDescriptor d;
            d.address = { juce::Uuid(), "p" + juce::String (i), juce::Uuid::null() };
            d.range = { 20.0f, 20000.0f, 0.0f, 0.2f };
            auto binding = std::make_shared<orvel::song::ParameterBinding> (d);
            binding->runtimeSetter = [this, i] (float v) { sink[(size_t) i].store (v, std::memory_order_relaxed); };

            orvel::song::ParameterRuntimePlan::Entry e;
            e.binding = binding;
            e.baseValue = 440.0f;
            for (int k = 0; k < envelopesPerList; ++k)
            {
                e.songEnvelopes.push_back (envelope (2.0 * k * envelopeBeats, k));
                e.clipEnvelopes.push_back (envelope ((2.0 * k + 1.0) * envelopeBeats, k + i));
            }
            if (i % 7 == 0)
            {
                e.override = std::make_shared<orvel::song::RuntimeParameterOverride>();
                e.override->value = 0.3f;
                e.override->active = true;
            }
            e.stream = stream;
            plan.entries.push_back (std::move (e));
        }
    }

    static orvel::song::AutomationEnvelope envelope (double start, int seed)
    {
        orvel::song::AutomationEnvelope e;
        e.startBeat = start;
        e.lengthBeats = envelopeBeats;
        for (int p = 0; p < pointsPerEnvelope; ++p)
            e.points.push_back ({ envelopeBeats * p / pointsPerEnvelope, (float) ((p * 13 + seed) % 100) / 100.0f,
                                  p % 3 == 0 ? orvel::song::AutomationPoint::curved : orvel::song::AutomationPoint::linear,
                                  0.4f, 0.0f, 1.0f });
        e.sanitise();
        return e;
    }

    orvel::song::ParameterRuntimePlan plan;
    std::vector<std::atomic<float>> sink = std::vector<std::atomic<float>> (entries);
};

// One block's evaluation of the whole plan. Target: under 0.13 ms (a tenth of a 64-sample block
// at 48 kHz), with no allocation. "block" plays on a 64-sample block at a time at 120 BPM, as
// playback does; "jump" moves 0.37 beats each call, so every lookup starts from a stale position
// (a seek or loop on every block, the worst case).
void BM_ParameterRuntimePlanApplyAtBeat (benchmark::State& state)
{
    LargePlan scene;
    const double step = state.range (0) == 0 ? 64.0 / 48000.0 * 120.0 / 60.0 : 0.37;
    constexpr double span = 2.0 * LargePlan::envelopesPerList * LargePlan::envelopeBeats;
    double beat = 0.0;
    long allocations = 0;
    for (auto _ : state)
    {
        const long before = orvel::bench::threadAllocations();
        scene.plan.applyAtBeat (beat);
        allocations += orvel::bench::threadAllocations() - before;
        beat += step;
        if (beat > span)
            beat -= span;
    }
    state.counters["allocations"] = (double) allocations;
    if (allocations != 0)
        state.SkipWithError ("applyAtBeat allocated");
}
BENCHMARK (BM_ParameterRuntimePlanApplyAtBeat)->ArgName ("jump")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
