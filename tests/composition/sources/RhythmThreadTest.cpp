#include "composition/clock/PolyrhythmClock.h"
#include "composition/sources/Rhythm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rhythmThreadTest
{

using orvel::NoteEvent;
using orvel::PolyrhythmClock;
using orvel::Rhythm;

// The clock thread plays the Rhythm while the editor records and removes hits, adds, switches and
// removes states and saves, and the canvas polls the progress. Run under the thread sanitizer this
// shows the locking is sound; the checks show every note-on still gets its note-off.
TEST (RhythmThreads, EditingWhileTheClockPlays)
{
    PolyrhythmClock clock (120.0);
    juce::CriticalSection& graphLock = clock.getStateLock();

    Rhythm rhythm;
    rhythm.nodeMutex = &graphLock;
    for (int step = 0; step < 16; ++step)
        rhythm.setHit (step % 8, step * 0.25, 0.8f);

    long noteOns = 0, noteOffs = 0;   // touched with the graph lock held
    rhythm.onNoteEvent = [&] (const NoteEvent& e) { ++(e.isNoteOn ? noteOns : noteOffs); };
    clock.assignNode (&rhythm, 0);

    constexpr int steps = 20000;
    constexpr long minimumEdits = 200;   // the clock plays on until the editor has really overlapped it
    std::atomic<bool> clockDone { false };
    std::atomic<int> bad { 0 };
    std::atomic<long> edits { 0 };

    std::thread clockThread ([&]
    {
        for (int i = 0; i < steps || edits.load() < minimumEdits; ++i)
            clock.processTick (0.25);
        clockDone = true;
    });

    std::thread editor ([&]
    {
        int i = 0;
        while (! clockDone)
        {
            rhythm.recordHit (36 + i % 20, 0.7f, i * 0.13);
            rhythm.removeHit (i % 8, (i % 16) * 0.25);
            if (i % 7 == 0 && rhythm.addState() < 0)
                rhythm.removeState (1);
            rhythm.setActiveState (i % rhythm.getNumStates());
            if (i % 50 == 0)
                (void) rhythm.saveState();
            ++edits;
            ++i;
        }
    });

    std::thread canvas ([&]
    {
        while (! clockDone)
        {
            const auto [count, progress] = rhythm.getPlayheadProgress();
            if (count < 0 || progress < 0.0 || progress > 1.0)
                ++bad;
        }
    });

    clockThread.join();
    editor.join();
    canvas.join();
    clock.removeNode (&rhythm);

    EXPECT_EQ (bad.load(), 0);
    EXPECT_GE (edits.load(), minimumEdits);
    EXPECT_GT (noteOns, 0);

    rhythm.reset();
    EXPECT_EQ (noteOns, noteOffs);
}

} // namespace rhythmThreadTest
