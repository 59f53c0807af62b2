#pragma once

// The real mastering chain with the visual tap around it, run as the chain plug-in runs them over
// a programme, so that display tests draw what the chain and the tap really hand out.

#include "mastering/ChainTestSupport.h"
#include "mastering/MasteringChainEngine.h"
#include "mastering/VisualAnalysisTap.h"

#include <functional>

namespace orvel::mastering::test
{

/** Runs the programme through the chain in blocks of 512 samples at 48 kHz, pushing each block
    into the tap before and after the chain. The tap's picture is taken every 16 blocks (as the
    editor's refresh reads it while it goes) and at the end, with the chain's last meters;
    afterBlock, when set, runs after every block with the block's number. */
struct TappedChain
{
    TappedChain (const MasteringState& settings, Stereo programme,
                 const std::function<void (size_t block, const MasteringChainEngine&)>& afterBlock = {})
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        engine.prepare (specFor (rate, qualityPerformance, blockSize), settings);
        tap.prepare (engine.getLatencySamples(), rate);
        tap.setEnabled (true);
        for (size_t start = 0; start + blockSize <= programme.size(); start += blockSize)
        {
            float* channels[2] = { programme.left.data() + start, programme.right.data() + start };
            tap.pushInput (channels, 2, blockSize);
            engine.process (channels, 2, blockSize);
            tap.pushOutput (channels, 2, engine.getMeterSnapshot().moduleGainReductionDb[moduleMaximizer]);
            const size_t block = start / blockSize;
            if (afterBlock)
                afterBlock (block, engine);
            if (block % 16 == 0)
                visual = tap.makeSnapshot();
        }
        visual = tap.makeSnapshot();
        meters = engine.getMeterSnapshot();
    }

    MasteringChainEngine engine;
    VisualAnalysisTap tap;
    MasteringVisualSnapshot visual;
    MeterSnapshot meters;
};

} // namespace orvel::mastering::test
