#pragma once

#include "mastering/MasteringState.h"
#include "mastering/offline/TakeAnalysis.h"

#include <atomic>

namespace orvel::mastering
{

/** What a WAV delivery is asked for. */
struct DeliveryRequest
{
    juce::File output;
    int format = 0;          // 0: 16-bit PCM, 1: 24-bit PCM, 2: 32-bit float
    bool dither = false;     // TPDF dither; formats 0 and 1 only
    double sampleRate = 0.0; // 0 keeps the take's rate
};

/** What a WAV delivery did. */
struct DeliveryReport
{
    juce::String error;
    MasteringTake take;        // the delivered file, on success
    TakeAnalysis verification; // measurement of the written file
    bool dithered = false;
    bool ceilingPassed = false;
    float measuredTruePeakDb = -100.0f;
    juce::String summary;      // on success
};

/** Renders the take through a private mastering chain with the given settings, converts the rate
    when asked, trims the level under the Maximizer ceiling, quantises (with TPDF dither when asked)
    and writes a WAV beside the output, decodes and measures it, checks the ceiling and only then
    replaces the output in one rename. Every failure leaves the old output and no stage file behind.
    Blocks for the whole render: job threads only. */
DeliveryReport deliverMaster (const MasteringTake& take, const MasteringState& settings, const DeliveryRequest& request,
                              const std::atomic<bool>* cancel);

} // namespace orvel::mastering
