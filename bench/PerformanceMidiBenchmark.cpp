#include "song/model/PerformanceRevision.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <string>

namespace
{
/** A field of /proc/self/status in kB. */
double statusKilobytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::stod (line.substr (field.size() + 1));
    return 0.0;
}

/** The process's peak resident memory above what it held when the measure began, in MB: freed
    heap is handed back first and the kernel's high-water mark is reset. */
class PeakMemoryGrowth
{
public:
    PeakMemoryGrowth()
    {
        malloc_trim (0);
        std::ofstream ("/proc/self/clear_refs") << "5";
        baseline = statusKilobytes ("VmRSS");
    }

    double megabytes() const { return (statusKilobytes ("VmHWM") - baseline) / 1024.0; }

private:
    double baseline = 0.0;
};

constexpr int numEvents = 1000000;

const orvel::song::PerformanceRevision& millionNoteOns()
{
    static const auto performance = []
    {
        orvel::song::PerformanceRevision p;
        p.lengthBeats = 1000000.0;
        p.events.reserve (numEvents);
        for (int i = 0; i < numEvents; ++i)
            p.events.push_back ({ i * 0.25, juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) (1 + i % 127)) });
        return p;
    }();
    return performance;
}

// Writing a million three-byte events into the "Performance" tree. Target: under 1 s and under
// 64 MB above the events themselves.
void BM_PerformanceEncodeMillionEvents (benchmark::State& state)
{
    const auto& performance = millionNoteOns();
    double peak = 0.0;
    for (auto _ : state)
    {
        PeakMemoryGrowth memory;
        auto tree = orvel::song::PerformanceRevision::toValueTree (performance);
        benchmark::DoNotOptimize (tree);
        peak = std::max (peak, memory.megabytes());
    }
    state.counters["peakMB"] = peak;
}
BENCHMARK (BM_PerformanceEncodeMillionEvents)->Unit (benchmark::kMillisecond)->Iterations (3);

// Reading them back, the new performance included. Target: under 1 s and under 64 MB above the
// tree that is read.
void BM_PerformanceDecodeMillionEvents (benchmark::State& state)
{
    static const auto tree = orvel::song::PerformanceRevision::toValueTree (millionNoteOns());
    double peak = 0.0;
    for (auto _ : state)
    {
        PeakMemoryGrowth memory;
        const auto read = orvel::song::PerformanceRevision::fromValueTree (tree);
        if (read == nullptr || read->events.size() != (size_t) numEvents)
            state.SkipWithError ("the events did not read back");
        peak = std::max (peak, memory.megabytes());
    }
    state.counters["peakMB"] = peak;
}
BENCHMARK (BM_PerformanceDecodeMillionEvents)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
