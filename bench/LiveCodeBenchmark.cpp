#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternQuery.h"
#include "composition/livecode/SnippetLibrary.h"
#include "composition/nodes/LiveCode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr double liveCodeBenchStep = 0.016;   // one 8 ms clock step at 120 BPM

// One whole cycle of a dense pattern (stacks, repetitions, Euclid, polymeter and randomness; a few
// hundred events), queried as the Live Code node queries on its clock: into a reserved list with a
// workspace sized for the tree, so the query allocates nothing. Events per second.
void BM_LiveCodeQueryDenseCycle (benchmark::State& state)
{
    const auto parsed = orvel::mininotation::parsePattern (
        "[c4*16, [e4 g4]*8, c3(5,8)*4, {c4 d4 e4}%16, [c5|e5|g5]*16?0.7, off 0.125 [a4 b4]*8, rev [c4 e4 g4 b4]*4]*2");
    if (! parsed.succeeded())
    {
        state.SkipWithError ("the dense pattern does not parse");
        return;
    }

    orvel::mininotation::QueryWorkspace workspace (parsed.root.get());
    std::vector<orvel::mininotation::PatternEvent> queried;
    queried.reserve ((size_t) orvel::mininotation::maxEventsPerQuery);
    int64_t events = 0;
    int cycle = 0;
    for (auto _ : state)
    {
        bool overflowed = false;
        orvel::mininotation::queryEvents (*parsed.root, cycle, 4.0, cycle * 4.0, cycle * 4.0 + 4.0, queried, &overflowed, &workspace);
        if (queried.empty() || overflowed)
        {
            state.SkipWithError (queried.empty() ? "a cycle of the dense pattern gave no events"
                                                 : "a cycle of the dense pattern reached the query's event cap");
            return;
        }
        events += (int64_t) queried.size();
        benchmark::DoNotOptimize (queried.data());
        cycle = (cycle + 1) % 64;
    }
    state.counters["events/s"] = benchmark::Counter ((double) events, benchmark::Counter::kIsRate);
    state.counters["events/cycle"] = benchmark::Counter ((double) events, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_LiveCodeQueryDenseCycle);

// Every snippet played for 16 beats in 8 ms clock steps: the longest single tick over all of them.
void BM_LiveCodeLongestTickOverSnippets (benchmark::State& state)
{
    double longestMicros = 0.0;
    int64_t notes = 0;
    for (auto _ : state)
    {
        for (const auto& snippet : orvel::getSnippetLibrary())
        {
            orvel::LiveCode node;
            node.onNoteEvent = [&notes] (const orvel::NoteEvent&) { ++notes; };
            node.setText (snippet.code);
            for (double beat = 0.0; beat < 16.0; beat += liveCodeBenchStep)
            {
                const auto started = std::chrono::steady_clock::now();
                node.tick (liveCodeBenchStep);
                const auto took = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - started).count();
                longestMicros = std::max (longestMicros, took);
            }
        }
    }
    state.counters["longest tick us"] = longestMicros;
    state.counters["notes"] = benchmark::Counter ((double) notes, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_LiveCodeLongestTickOverSnippets)->Unit (benchmark::kMillisecond)->Iterations (3);

// A text typed into the editor, parsed, measured and handed over (setText), for groups nested
// 2, 4, 6 and 8 deep, each repeating the one inside it 64 times: 16, 26, 36 and 46 characters.
// Each level adds five characters and multiplies the events by 64; the cost grows with the text.
void BM_LiveCodeParse (benchmark::State& state)
{
    const auto levels = (int) state.range (0);
    const auto text = juce::String::repeatedString ("[", levels) + "c#4!64" + juce::String::repeatedString ("]!64", levels);
    orvel::LiveCode node;
    for (auto _ : state)
    {
        node.setText (text);
        benchmark::DoNotOptimize (node.getParseResult().eventsPerCycle);
    }
    state.counters["characters"] = (double) text.length();
    state.SetLabel (text.toStdString());
}
BENCHMARK (BM_LiveCodeParse)->Arg (2)->Arg (4)->Arg (6)->Arg (8)->Unit (benchmark::kMicrosecond);

// The texts a careless paste or a hostile file brings: each is refused or bounded on the message
// thread (target: well under 50 ms each).
void BM_LiveCodeBadInput (benchmark::State& state)
{
    const juce::String texts[] {
        juce::String::repeatedString ("c4 ", 350000),                                                    // 1 MB
        juce::String::repeatedString ("[", 1000) + "c4" + juce::String::repeatedString ("]", 1000),     // nesting
        "c4" + juce::String::repeatedString ("!", 10000),                                               // repeats
        "c4*1e301 e4(3,1" + juce::String::repeatedString ("0", 310) + ") g4/1e305",                    // huge numbers
        juce::String::repeatedString ("0 .. 127 ", 1800),                                               // many nodes
    };
    const auto& text = texts[(size_t) state.range (0)];
    orvel::LiveCode node;
    for (auto _ : state)
    {
        node.setText (text);
        benchmark::DoNotOptimize (node.getParseResult().ok);
    }
    state.counters["characters"] = (double) text.length();
}
BENCHMARK (BM_LiveCodeBadInput)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
} // namespace
