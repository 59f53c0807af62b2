/*
 * Runs the guard's device callbacks on short-lived threads and reads back MXCSR, the per-thread
 * SSE control register, to see which floating-point mode they leave behind. Each thread writes its
 * findings into locals of the test, which are read only after the join, so they need no locking.
 */
#include "core/host/DenormalGuard.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace denormalGuardTest
{

using namespace orvel;

namespace
{
// MXCSR bit 15 turns denormal results into zero; bit 6, below, treats denormal operands as zero.
constexpr unsigned flushToZeroBit = 0x8000;
constexpr unsigned denormalsAreZeroBit = 0x0040;
} // namespace

TEST (DenormalGuard, SetsFlushToZeroAndDenormalsAreZeroAndContributesSilence)
{
    DenormalGuard guard;
    std::vector<float> left (256, 0.5f), right (256, -0.25f);
    // The null entry in the middle stands for a channel without a buffer: the callback has to pass
    // over it and still clear the one after it.
    float* outputs[] = { left.data(), nullptr, right.data() };

    unsigned before = 0, after = 0;
    // Starting at 1 makes the zero expectations fail if the counts are never filled in.
    std::uint64_t allocations = 1, locks = 1;
    std::thread audioThread ([&]
                             {
                                 // A thread may start with either bit already set, so both are
                                 // cleared first; otherwise the later reading would prove nothing
                                 // about the callback.
                                 _mm_setcsr (_mm_getcsr() & ~(flushToZeroBit | denormalsAreZeroBit));
                                 before = _mm_getcsr();
                                 {
                                     test::ScopedRealtimeCheck check;
                                     guard.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 3, 256, {});
                                     check.stop();
                                     allocations = check.allocations();
                                     locks = check.locks();
                                 }
                                 after = _mm_getcsr();
                             });
    audioThread.join();

    EXPECT_EQ (before & (flushToZeroBit | denormalsAreZeroBit), 0u);
    EXPECT_EQ (after & flushToZeroBit, flushToZeroBit);
    EXPECT_EQ (after & denormalsAreZeroBit, denormalsAreZeroBit);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (left[(size_t) i], 0.0f);
        ASSERT_EQ (right[(size_t) i], 0.0f);
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (DenormalGuard, TheDeviceStartSwitchesTheModeOnForItsThread)
{
    DenormalGuard guard;
    unsigned after = 0;
    std::thread starter ([&]
                         {
                             _mm_setcsr (_mm_getcsr() & ~(flushToZeroBit | denormalsAreZeroBit));
                             guard.audioDeviceAboutToStart (nullptr);
                             after = _mm_getcsr();
                         });
    starter.join();
    EXPECT_EQ (after & (flushToZeroBit | denormalsAreZeroBit), flushToZeroBit | denormalsAreZeroBit);

    // A denormal product flushes to zero in that mode.
    float result = 1.0f;
    std::thread check ([&]
                       {
                           guard.audioDeviceAboutToStart (nullptr);
                           // Volatile keeps the compiler from folding the product at build time,
                           // outside this mode. 1e-30 * 1e-10 is 1e-40, below the smallest normal
                           // float (about 1.2e-38) yet representable as a denormal, so without
                           // flushing the result would not be zero.
                           volatile float tiny = 1.0e-30f;
                           volatile float scale = 1.0e-10f;
                           result = tiny * scale;
                       });
    check.join();
    EXPECT_EQ (result, 0.0f);
}

} // namespace denormalGuardTest
