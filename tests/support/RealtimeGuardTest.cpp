// The realtime guard itself: it must see every heap call of the checked thread, whichever
// allocator entry point the code under test uses, and nothing of other threads.

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace orvel::test::realtimeGuardTest
{
namespace
{
/** Keeps the optimiser from removing a heap call whose result is otherwise unused. */
void escape (void* p) noexcept
{
    // The empty instruction takes the pointer as input and claims to touch memory, so the compiler
    // has to assume the block is used.
    asm volatile ("" : : "g"(p) : "memory");
}

bool heapCallsCounted()
{
    return ScopedRealtimeCheck::heapCallsAreCounted();
}

TEST (RealtimeGuard, CountsOperatorNewDeleteAndLocksOfThisThread)
{
    std::mutex mutex;
    ScopedRealtimeCheck check;
    // The operator is called directly because a new expression paired with its delete may be
    // optimised away.
    void* p = ::operator new (16);
    escape (p);
    ::operator delete (p);
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    check.stop();
    if (heapCallsCounted())
    {
        // The new reaches malloc and the delete reaches free: two heap calls, one of them a free.
        EXPECT_EQ (check.allocations(), 2u);
        EXPECT_EQ (check.frees(), 1u);
    }
    else
    {
        // Here only operator new notes a call, so the delete adds nothing.
        EXPECT_EQ (check.allocations(), 1u);
    }
    if (ScopedRealtimeCheck::locksAreCounted())
    {
        // Unlocking is not counted, so the guard's lock and unlock give one.
        EXPECT_EQ (check.locks(), 1u);
    }
}

TEST (RealtimeGuard, CountsEveryEntryPointOfTheCAllocator)
{
    if (! heapCallsCounted())
        GTEST_SKIP() << "a sanitizer owns the C allocator in this build";

    struct Case
    {
        const char* name;
        std::function<void()> call;
        // expectedCalls includes the frees, as allocations() does.
        std::uint64_t expectedCalls, expectedFrees;
    };
    // The table is built before a check starts, so heap calls made in filling it stay out of the
    // counts.
    const Case cases[] = {
        { "malloc", [] { escape (std::malloc (40)); }, 1, 0 },
        { "calloc", [] { escape (std::calloc (4, 10)); }, 1, 0 },
        { "realloc", [] { escape (std::realloc (nullptr, 40)); }, 1, 0 },
        { "posix_memalign", [] { void* p = nullptr; escape (posix_memalign (&p, 64, 40) == 0 ? p : nullptr); }, 1, 0 },
        { "aligned_alloc", [] { escape (std::aligned_alloc (64, 128)); }, 1, 0 },
        { "malloc then free", [] { void* p = std::malloc (40); escape (p); std::free (p); }, 2, 1 },
        { "free of null", [] { std::free (nullptr); }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // Set before the check is opened, so that its own heap calls are not counted against the
        // case.
        SCOPED_TRACE (c.name);
        ScopedRealtimeCheck check;
        c.call();
        check.stop();
        EXPECT_EQ (check.allocations(), c.expectedCalls);
        EXPECT_EQ (check.frees(), c.expectedFrees);
    }
}

TEST (RealtimeGuard, CountsAFreeOfMemoryAllocatedBeforeTheCheck)
{
    if (! heapCallsCounted())
        GTEST_SKIP() << "a sanitizer owns the C allocator in this build";

    void* p = std::malloc (100);
    escape (p);
    ScopedRealtimeCheck check;
    std::free (p);
    check.stop();
    EXPECT_EQ (check.frees(), 1u);
    // This one call is the free itself; the malloc came before the check reset the counters.
    EXPECT_EQ (check.allocations(), 1u);
}

TEST (RealtimeGuard, CountsAnAudioBufferThatGrows)
{
    if (! heapCallsCounted())
        GTEST_SKIP() << "a sanitizer owns the C allocator in this build";

    juce::AudioBuffer<float> buffer (2, 64);
    {
        // Shrinking into the memory it already has is free.
        ScopedRealtimeCheck check;
        // The last argument asks the buffer to keep its block when the new size fits.
        buffer.setSize (2, 32, false, false, true);
        check.stop();
        EXPECT_EQ (check.allocations(), 0u);
    }
    ScopedRealtimeCheck check;
    // Growing from 64 to 8192 samples per channel cannot fit the old block. The expectations are
    // lower bounds, since how many calls JUCE makes is its own affair.
    buffer.setSize (2, 8192);
    check.stop();
    EXPECT_GE (check.allocations(), 1u);
    EXPECT_GE (check.frees(), 1u); // the old block goes
}

TEST (RealtimeGuard, CountsAMidiBufferAddPastItsCapacity)
{
    if (! heapCallsCounted())
        GTEST_SKIP() << "a sanitizer owns the C allocator in this build";

    juce::MidiBuffer midi;
    midi.ensureSize (256);
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    {
        ScopedRealtimeCheck check;
        // A note takes 9 bytes in the buffer (4 for the position, 2 for the length, 3 of MIDI), so
        // eight take 72 of the 256 reserved.
        for (int i = 0; i < 8; ++i)
            midi.addEvent (note, i);
        check.stop();
        EXPECT_EQ (check.allocations(), 0u) << "adds within the reserved capacity";
    }

    ScopedRealtimeCheck check;
    // In total 208 notes need 1872 bytes, well past the reserve. Positions continue from 8, so
    // each note is appended at the end.
    for (int i = 0; i < 200; ++i)
        midi.addEvent (note, 8 + i);
    check.stop();
    EXPECT_EQ (midi.getNumEvents(), 208);
    EXPECT_GE (check.allocations(), 1u);
}

TEST (RealtimeGuard, IgnoresHeapCallsOfOtherThreads)
{
    // 0 holds the other thread back, 1 lets it run, and 2 says its heap calls are done.
    std::atomic<int> phase { 0 };
    std::thread other ([&phase] {
        while (phase.load() == 0)
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
        {
            void* p = std::malloc (64);
            escape (p);
            std::free (p);
        }
        phase = 2;
    });

    // Opened after the thread is created, since starting a thread allocates on this one.
    ScopedRealtimeCheck check;
    phase = 1;
    // Waiting for 2 before stopping puts all 200 heap calls of the other thread inside the checked
    // period. Spinning on the atomic makes no heap call of its own.
    while (phase.load() != 2)
        std::this_thread::yield();
    check.stop();
    other.join();
    EXPECT_EQ (check.allocations(), 0u);
}

} // namespace
} // namespace orvel::test::realtimeGuardTest
