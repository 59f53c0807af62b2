// Transient detection over ten minutes of 48 kHz stereo audio (target: under 250 ms): noise with
// a decaying hit every half second, the slicer's worst realistic load.

#include "audio/TransientDetection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{

juce::AudioBuffer<float> tenMinutesOfHits()
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> audio (2, (int) (600.0 * rate));
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const int sinceHit = i % 24000;
        const float hit = 0.8f * std::exp (-(float) sinceHit / 2400.0f) * std::sin (0.05f * (float) sinceHit);
        const float v = hit + noise (rng);
        audio.setSample (0, i, v);
        audio.setSample (1, i, -v);
    }
    return audio;
}

void transientDetectionTenMinutes (benchmark::State& state)
{
    const auto audio = tenMinutesOfHits();
    std::size_t found = 0;
    for (auto _ : state)
    {
        const auto positions = orvel::detectTransients (audio, 48000.0, 0.5f);
        found = positions.size();
        benchmark::DoNotOptimize (found);
    }
    state.counters["slices"] = (double) found;
}

} // namespace

BENCHMARK (transientDetectionTenMinutes)->Unit (benchmark::kMillisecond)->Iterations (5);
