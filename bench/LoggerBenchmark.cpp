#include "base/Logger.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
juce::File benchLogFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("orvel_bench_logs_" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    return folder;
}

orvel::Logger& benchLogger()
{
    static orvel::Logger logger (benchLogFolder());
    return logger;
}

// Caller cost of one log line while eight threads log at once; median and p99 of single calls
// (per thread, averaged over the threads). Target: p99 below 5 microseconds.
void BM_LoggerCallerCost (benchmark::State& state)
{
    auto& logger = benchLogger();
    std::vector<double> samples;
    samples.reserve (1 << 16);

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        logger.log (orvel::Logger::info, __FILE__, __LINE__, orvel::formatString ("benchmark line %d", (int) samples.size()));
        const auto end = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity())
            samples.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    if (! samples.empty())
    {
        std::sort (samples.begin(), samples.end());
        state.counters["median_us"] = benchmark::Counter (samples[samples.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter (samples[std::min (samples.size() - 1, samples.size() * 99 / 100)],
                                                benchmark::Counter::kAvgThreads);
    }
}
BENCHMARK (BM_LoggerCallerCost)->Threads (8)->UseRealTime();

// Lines per second the writer turns into file output, in batches as the writer thread takes them.
void BM_LoggerWriterThroughput (benchmark::State& state)
{
    orvel::Logger logger (benchLogFolder(), false);
    for (auto _ : state)
    {
        for (int i = 0; i < orvel::Logger::maxPendingLines; ++i)
            logger.log (orvel::Logger::info, __FILE__, __LINE__, "throughput line");
        logger.writePendingLines();
    }
    state.SetItemsProcessed (state.iterations() * orvel::Logger::maxPendingLines);
}
BENCHMARK (BM_LoggerWriterThroughput)->Unit (benchmark::kMillisecond);
} // namespace
