#include "composition/sources/PatternTestSupport.h"

#include "composition/clock/PolyrhythmClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace patternThreadTest
{

using orvel::NoteEvent;
using orvel::Pattern;
using orvel::PatternNote;
using orvel::PolyrhythmClock;
using orvel::test::makeNote;

// The clock thread mutates the note list on every loop and swaps the result in under the notes
// lock, while an editor copies the notes under that lock alone and the canvas polls the lanes
// under the graph lock. Run under the thread sanitizer, this shows the handoff is race-free; the
// checks show that no reader ever sees a half-replaced list.
TEST (PatternThreads, EditorsReadTheNotesWhileTheClockMutatesThem)
{
    PolyrhythmClock clock (120.0);
    juce::CriticalSection& graphLock = clock.getStateLock();

    Pattern pattern;
    pattern.nodeMutex = &graphLock;
    for (int i = 0; i < 16; ++i)
        pattern.addNote (makeNote (i / 16.0, 0.05, 60 + i, 0.8f));
    {
        const juce::ScopedLock lock (graphLock);
        auto& s = pattern.states[0];
        s.length = 1.0;
        s.mutation = { true, 1.0f, 0.5f, 0.5f, 0.3f, 0.5f, 0.0f, 3 };
        pattern.lanes[1].enabled = true;
        pattern.lanes[1].direction = 2;
        pattern.lanes[1].speedRatio = 2.0f;
        pattern.captureBaseline();
    }

    long noteOns = 0, noteOffs = 0;   // touched only on the clock thread
    int loops = 0;
    pattern.onNoteEvent = [&] (const NoteEvent& e) { ++(e.isNoteOn ? noteOns : noteOffs); };
    pattern.onLoopCompleted = [&] { ++loops; };
    clock.assignNode (&pattern, 0);

    constexpr int steps = 20000;
    constexpr long minimumReads = 200;   // the clock plays on until the editor has really overlapped it
    constexpr int ticksPerLoop = 4;      // quarter-beat ticks over a one-beat pattern
    std::atomic<bool> clockDone { false };
    std::atomic<long> reads { 0 };
    std::atomic<int> badLists { 0 };
    int ticks = 0;   // written by the clock thread, read after it is joined

    std::thread clockThread ([&]
    {
        // Whole loops only, so the count of wraps follows from the count of ticks.
        while (ticks < steps || reads.load() < minimumReads)
            for (int i = 0; i < ticksPerLoop; ++i, ++ticks)
                clock.processTick (0.25);
        clockDone = true;
    });

    std::thread editor ([&]
    {
        while (! clockDone)
        {
            const auto notes = pattern.copyNotes (0);
            const bool sorted = std::is_sorted (notes.begin(), notes.end(),
                                                [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
            const bool inRange = std::all_of (notes.begin(), notes.end(), [] (const PatternNote& n)
            {
                return n.start >= 0.0 && n.start < 1.0 && n.pitch >= 57 && n.pitch <= 78
                    && n.velocity >= 0.05f && n.velocity <= 1.0f;
            });
            if (notes.size() > 17 || ! sorted || ! inRange)
                ++badLists;
            ++reads;
        }
    });

    std::thread canvas ([&]
    {
        while (! clockDone)
        {
            const auto heads = pattern.getLanePlayheads();
            if (heads[0].position < 0.0 || heads[0].position > 1.0 || pattern.getActivityCount() < 0)
                ++badLists;

            const juce::ScopedLock lock (graphLock);   // a lane strip edit
            pattern.lanes[2].speedRatio = pattern.lanes[2].speedRatio == 1.0f ? 0.5f : 1.0f;
        }
    });

    clockThread.join();
    editor.join();
    canvas.join();
    clock.removeNode (&pattern);

    EXPECT_EQ (badLists.load(), 0);
    EXPECT_GE (reads.load(), minimumReads);
    EXPECT_GE (ticks, steps);
    EXPECT_EQ (loops, ticks / ticksPerLoop);
    EXPECT_GT (noteOns, 0);

    pattern.reset();
    EXPECT_EQ (noteOns, noteOffs);
}

} // namespace patternThreadTest
