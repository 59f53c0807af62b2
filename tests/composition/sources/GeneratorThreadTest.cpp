#include "composition/clock/PolyrhythmClock.h"
#include "composition/sources/Generator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace generatorThreadTest
{

using orvel::Generator;
using orvel::NoteEvent;
using orvel::PolyrhythmClock;

// The clock thread plays the Generator while the editor adds, duplicates, switches and removes
// states and saves, and the canvas reads the state count and the active index without the graph
// lock, as the state strip does. Run under the thread sanitizer this shows those reads are
// race-free; the checks show they always lie in range and every note-on gets its note-off.
TEST (GeneratorThreads, StatesChangeWhileTheClockPlaysAndTheCanvasReads)
{
    PolyrhythmClock clock (120.0);
    juce::CriticalSection& graphLock = clock.getStateLock();

    Generator generator;
    generator.nodeMutex = &graphLock;
    generator.setRandomSeed (11);

    long noteOns = 0, noteOffs = 0;   // touched with the graph lock held
    generator.onNoteEvent = [&] (const NoteEvent& e) { ++(e.isNoteOn ? noteOns : noteOffs); };
    clock.assignNode (&generator, 0);

    constexpr int steps = 20000;
    constexpr long minimumEdits = 200;   // the clock plays on until the editor has really overlapped it
    constexpr long minimumReads = 200;
    std::atomic<bool> clockDone { false };
    std::atomic<int> bad { 0 };
    std::atomic<long> edits { 0 }, reads { 0 };

    std::thread clockThread ([&]
    {
        for (int i = 0; i < steps || edits.load() < minimumEdits || reads.load() < minimumReads; ++i)
            clock.processTick (0.05);
        clockDone = true;
    });

    std::thread editor ([&]
    {
        for (int i = 0; ! clockDone; ++i)
        {
            if (i % 3 == 0 && generator.addState() < 0)
                generator.removeState (i % Generator::maxStates);
            if (i % 5 == 0 && generator.duplicateState (i % generator.getNumStates()) < 0)
                generator.removeState (0);
            if (i % 4 == 1)
                generator.removeState (generator.getActiveState());
            generator.setActiveState ((i * 7) % generator.getNumStates());
            if (i % 50 == 0)
                (void) generator.saveState();
            ++edits;
        }
    });

    std::thread canvas ([&]
    {
        while (! clockDone)
        {
            const int active = generator.getActiveState();
            const int count = generator.getNumStates();
            if (count < 1 || count > Generator::maxStates || active < 0 || active >= Generator::maxStates)
                ++bad;
            ++reads;
        }
    });

    clockThread.join();
    editor.join();
    canvas.join();
    clock.removeNode (&generator);

    EXPECT_EQ (bad.load(), 0);
    EXPECT_GE (edits.load(), minimumEdits);
    EXPECT_GE (reads.load(), minimumReads);
    EXPECT_LT (generator.getActiveState(), generator.getNumStates());
    EXPECT_GT (noteOns, 0);

    generator.reset();
    EXPECT_EQ (noteOns, noteOffs);
}

} // namespace generatorThreadTest
