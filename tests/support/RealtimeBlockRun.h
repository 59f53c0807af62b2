#pragma once

// Audio blocks run one after another under the real-time check, while other threads race the
// code under test, with what all of them did on the audio thread summed.

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace orvel::test
{

/** The heap calls, locks and output of the blocks of one run. */
struct RealtimeBlockRun
{
    /** Runs block() under the real-time check until finished() holds and at least minimumBlocks
        ran; after each block, notes whether the first numSamples of the buffer's first channel are
        finite. */
    template <typename Block, typename Finished>
    static RealtimeBlockRun run (Block&& block, Finished&& finished, const juce::AudioBuffer<float>& buffer, int numSamples,
                                 int minimumBlocks = 100)
    {
        RealtimeBlockRun r;
        while (! finished() || r.blocks < minimumBlocks)
        {
            ScopedRealtimeCheck check;
            block();
            check.stop();
            r.allocations += check.allocations();
            r.frees += check.frees();
            r.locks += check.locks();
            r.finite = r.finite && std::isfinite (buffer.getMagnitude (0, 0, numSamples));
            ++r.blocks;
        }
        return r;
    }

    /** Expects finite output from blocks that ran, and no heap call, free or lock wherever this
        build counts them. */
    void expectFiniteWithoutHeapCallsOrLocks() const
    {
        EXPECT_TRUE (finite);
        if (ScopedRealtimeCheck::heapCallsAreCounted())
        {
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (frees, 0u);
        }
        if (ScopedRealtimeCheck::locksAreCounted())
        {
            EXPECT_EQ (locks, 0u);
        }
        EXPECT_GT (blocks, 0);
    }

    std::uint64_t allocations = 0, frees = 0, locks = 0;
    int blocks = 0;
    bool finite = true;
};

} // namespace orvel::test
