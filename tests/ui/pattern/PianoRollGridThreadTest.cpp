#include "ui/pattern/PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvel::test::pianoRollGridThreadTest
{

/** Ticks a Pattern on a thread of its own the way the clock does: each step under the graph
    lock, about a millisecond apart. */
class TickingClock
{
public:
    TickingClock (Pattern& p, juce::CriticalSection& lock) : pattern (p), graphLock (lock)
    {
        thread = std::thread ([this]
        {
            while (! stop.load())
            {
                {
                    const juce::ScopedLock sl (graphLock);
                    pattern.tick (0.02);
                    ticks.fetch_add (1);
                }
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    }

    ~TickingClock()
    {
        stop.store (true);
        thread.join();
    }

    /** Waits until the clock has gone round the 1-beat state a few times. */
    void waitForLoops (int loops)
    {
        const int target = ticks.load() + loops * 50 + 1;
        while (ticks.load() < target)
            pumpUiMessages (2);
    }

private:
    Pattern& pattern;
    juce::CriticalSection& graphLock;
    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    std::thread thread;
};

/** Eight short notes in a 1-beat state whose mutation drifts, drops, adds and re-sorts notes on
    every loop, starting from the current notes each time. */
void setUpMutatingPattern (ShownPianoRoll& r, juce::CriticalSection& graphLock)
{
    r.pattern.nodeMutex = &graphLock;
    r.show ({});
    auto& state = r.pattern.states[0];
    state.length = 1.0;
    for (int i = 0; i < 8; ++i)
        r.pattern.addNote (pianoRollNote (i * 0.125, 0.0625, 60 + (i * 5) % 12));
    state.mutation = { true, 0.8f, 1.0f, 0.5f, 0.2f, 1.0f, 1.0f, 7 };
    r.pattern.setRandomSeed (7);
    r.grid.setPattern (&r.pattern);
    r.grid.setPitchView (24, 48);
}

TEST (PianoRollGridThread, TheGrabbedNoteMovesWhileTheClockMutatesThePattern)
{
    ASSERT_TRUE (displayAvailable());
    juce::CriticalSection graphLock;
    ShownPianoRoll r;
    setUpMutatingPattern (r, graphLock);
    TickingClock clock (r.pattern, graphLock);
    clock.waitForLoops (3);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        PatternNote grabbed;
        int index = -1;
        {
            // Pick a visible note and press on it before the clock can move it again.
            const juce::ScopedLock sl (graphLock);
            const auto& notes = r.pattern.states[0].notes;
            ASSERT_FALSE (notes.empty());
            for (size_t i = 0; i < notes.size() && index < 0; ++i)
                if (notes[i].pitch >= 49 && notes[i].pitch <= 70 && notes[i].start <= 0.8
                    && r.grid.noteIndexAt (r.inside (notes[i])) == (int) i)   // not covered by another note
                    index = (int) i;
            ASSERT_GE (index, 0);
            grabbed = notes[(size_t) index];
            r.mouse.move (r.inside (grabbed));
            r.mouse.press (r.inside (grabbed));
        }
        ASSERT_EQ (r.grid.selectedNotes, (std::set<int> { index }));
        ASSERT_TRUE (r.pattern.isEditGestureOpen());

        // Drag in steps while the clock loops; each step lands on the grabbed note.
        const int targetPitch = grabbed.pitch > 60 ? grabbed.pitch - 2 : grabbed.pitch + 2;
        for (const double beat : { 0.25, 0.5, 0.75 })
        {
            r.mouse.dragTo (r.at (beat, targetPitch) + juce::Point<float> (3.0f, 0.0f));
            r.grid.uiFrame();
            clock.waitForLoops (2);
            const juce::ScopedLock sl (graphLock);
            const auto& notes = r.pattern.states[0].notes;
            ASSERT_LT ((size_t) index, notes.size());
            EXPECT_DOUBLE_EQ (notes[(size_t) index].start, beat);
            EXPECT_EQ (notes[(size_t) index].pitch, targetPitch);
            EXPECT_DOUBLE_EQ (notes[(size_t) index].duration, grabbed.duration);
        }

        {
            // At the release the list is sorted and the moved note selected where it now stands.
            const juce::ScopedLock sl (graphLock);
            r.mouse.release (r.at (0.75, targetPitch));
            ASSERT_EQ (r.grid.selectedNotes.size(), 1u);
            const auto& moved = r.pattern.states[0].notes[(size_t) *r.grid.selectedNotes.begin()];
            EXPECT_DOUBLE_EQ (moved.start, 0.75);
            EXPECT_EQ (moved.pitch, targetPitch);
            EXPECT_TRUE (std::is_sorted (r.pattern.states[0].notes.begin(), r.pattern.states[0].notes.end(),
                                         [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; }));
        }
        EXPECT_FALSE (r.pattern.isEditGestureOpen());
        clock.waitForLoops (2);   // mutation runs again between gestures
    }
}

TEST (PianoRollGridThread, ClicksKeysAndLoopDragsWhileTheClockRuns)
{
    ASSERT_TRUE (displayAvailable());
    juce::CriticalSection graphLock;
    ShownPianoRoll r;
    setUpMutatingPattern (r, graphLock);
    TickingClock clock (r.pattern, graphLock);

    for (int round = 0; round < 5; ++round)
    {
        r.mouse.doubleClick (r.at (0.3 + 0.1 * round, 60));
        r.mouse.dragTo (r.at (0.9, 60));
        r.mouse.release (r.at (0.9, 60));
        clock.waitForLoops (1);
        r.mouse.drag ({ 50.0f + 30.0f * (float) round, 23.0f }, { { 400.0f, 23.0f } });
        r.grid.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
        r.mouse.drag (r.at (0.05, 71), { r.at (0.6, 50) });
        r.grid.uiFrame();
        pumpUiMessages (5);
        r.grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        clock.waitForLoops (1);
    }

    const juce::ScopedLock sl (graphLock);
    const auto& state = r.pattern.states[0];
    EXPECT_GE (state.loopStart, 0.0);
    EXPECT_LE (state.loopEnd, state.length);
    for (const auto& n : state.notes)
    {
        EXPECT_GE (n.start, 0.0);
        EXPECT_GT (n.duration, 0.0);
    }
}

} // namespace orvel::test::pianoRollGridThreadTest
