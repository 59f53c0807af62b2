// Offline mastering throughput as real-time factors (seconds of audio per second of work):
// measuring a ten-minute stereo take at 44.1 and 96 kHz (target: at least 20x at 44.1 kHz) and
// delivering a ten-minute 48 kHz take at finalize quality as dithered 16-bit WAV (at least 5x).
// The takes are written once into a temporary folder and removed at exit.

#include "mastering/offline/MasterDelivery.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>

namespace
{
constexpr double deliveryBenchTakeSeconds = 600.0;

struct DeliveryBenchTakeFolder
{
    // Supplies a unique path and nothing else. The constructor initialises folder from it and
    // creates a directory there, so this member has to stay declared before folder.
    juce::TemporaryFile name;
    juce::File folder;
    // Keyed by sample rate in Hz. A std::map keeps its elements in place when others are added, so
    // a reference handed out by takeAt stays valid after a take at another rate is written.
    std::map<int, orvel::mastering::MasteringTake> takes;

    DeliveryBenchTakeFolder() : folder (name.getFile()) { folder.createDirectory(); }
    ~DeliveryBenchTakeFolder() { folder.deleteRecursively(); }

    /** A ten-minute stereo 24-bit take of noise and tones at the rate, written on first use. */
    const orvel::mastering::MasteringTake& takeAt (int rate)
    {
        if (auto found = takes.find (rate); found != takes.end())
            return found->second;
        const auto file = folder.getChildFile ("take" + juce::String (rate) + ".wav");
        {
            // The inner scope matters: the writer's destructor completes the WAV header and closes
            // the file, which must happen before the file is probed below. The writer takes over
            // the stream, hence the release that stops the unique_ptr from deleting it a second
            // time.
            auto stream = file.createOutputStream();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            stream.release();
            // A fixed seed makes the noise the same on each run, so timings from different runs
            // compare the same audio.
            std::mt19937 rng (131);
            std::normal_distribution<float> gauss (0.0f, 0.1f);
            juce::AudioBuffer<float> block (2, 8192);
            const auto frames = (std::int64_t) (deliveryBenchTakeSeconds * rate);
            for (std::int64_t position = 0; position < frames; position += block.getNumSamples())
            {
                // Shortens the last block. At 44.1 kHz the take has 26,460,000 frames: 3,229 full
                // blocks of 8,192 and a final one of 8,032.
                const int n = (int) std::min<std::int64_t> (block.getNumSamples(), frames - position);
                for (int i = 0; i < n; ++i)
                {
                    // Time comes from the absolute frame position, so the sine runs on without a
                    // phase jump at block borders.
                    const double t = (double) (position + i) / rate;
                    const float tone = 0.3f * (float) std::sin (2.0 * M_PI * 220.0 * t);
                    block.setSample (0, i, tone + gauss (rng));
                    // The right channel has a quieter tone and its own noise draw, so the two
                    // channels are related but not identical.
                    block.setSample (1, i, 0.8f * tone + gauss (rng));
                }
                writer->writeFromAudioSampleBuffer (block, 0, n);
            }
        }
        auto& take = takes[rate];
        orvel::mastering::probeTakeFile (file, take);
        return take;
    }
};

DeliveryBenchTakeFolder& deliveryBenchTakes()
{
    // Built on the first call and shared by both benchmarks. Its destructor runs at normal program
    // exit and removes the takes together with the delivered master.
    static DeliveryBenchTakeFolder folder;
    return folder;
}

void BM_MeasureTenMinuteStereoTake (benchmark::State& state)
{
    // Fetched before the timed loop, so writing the take does not count towards the result.
    const auto& take = deliveryBenchTakes().takeAt ((int) state.range (0));
    for (auto _ : state)
    {
        auto analysis = orvel::mastering::measureTake (take, nullptr);
        if (analysis.error.isNotEmpty())
            state.SkipWithError (analysis.error.toRawUTF8());
        benchmark::DoNotOptimize (analysis.meter.truePeakDb);
    }
    // kIsRate divides the value by the elapsed time: one pass that takes 20 s gives 600 / 20 = 30
    // times real time.
    state.counters["realTimeFactor"] = benchmark::Counter (deliveryBenchTakeSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DeliverTenMinuteTakeFinalize16Bit (benchmark::State& state)
{
    const auto& take = deliveryBenchTakes().takeAt (48000);
    auto settings = orvel::mastering::defaultState();
    settings.quality = orvel::mastering::qualityFinalize;
    // The master is written next to the takes, so it disappears with their folder.
    const orvel::mastering::DeliveryRequest request { deliveryBenchTakes().folder.getChildFile ("master.wav"), 0, true, 0.0 };
    for (auto _ : state)
    {
        auto report = orvel::mastering::deliverMaster (take, settings, request, nullptr);
        if (report.error.isNotEmpty())
            state.SkipWithError (report.error.toRawUTF8());
        benchmark::DoNotOptimize (report.measuredTruePeakDb);
    }
    state.counters["realTimeFactor"] = benchmark::Counter (deliveryBenchTakeSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// One pass over ten minutes of audio is the whole measurement. UseRealTime bases the rate on
// wall-clock time, so work done on other threads is counted by how long the caller waits; the 20x
// target means at most 30 s for the 44.1 kHz take.
BENCHMARK (BM_MeasureTenMinuteStereoTake)->Arg (44100)->Arg (96000)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (BM_DeliverTenMinuteTakeFinalize16Bit)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
