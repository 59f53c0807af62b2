#include "composition/clock/Metronome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// One audio block of the metronome on a stereo master buffer at 48 kHz, 120 BPM, with the clock
// moving on each block so clicks start and sound regularly; arg = block size in samples.
void BM_MetronomeRenderBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto metronome = std::make_unique<orvel::Metronome>();
    metronome->setEnabled (true);
    metronome->setPlaying (true);
    metronome->prepare (48000.0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    double beat = 0.0;

    for (auto _ : state)
    {
        metronome->setBeat (beat);
        metronome->render (buffer, 0, blockSize, 48000.0);
        beat += blockSize / 24000.0;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_MetronomeRenderBlock)->Arg (64)->Arg (512)->Arg (4096);

// Adopting freshly prepared clicks in the audio thread: the bounded copy of both click arrays.
void BM_MetronomeAdoptNewClicks (benchmark::State& state)
{
    auto metronome = std::make_unique<orvel::Metronome>();
    juce::AudioBuffer<float> buffer (2, 64);

    for (auto _ : state)
    {
        state.PauseTiming();
        metronome->prepare (48000.0);
        state.ResumeTiming();
        metronome->render (buffer, 0, 64, 48000.0);
    }
}
BENCHMARK (BM_MetronomeAdoptNewClicks);
} // namespace
