#pragma once

#include "mastering/MasteringTake.h"
#include "mastering/MeterSnapshot.h"

#include <atomic>
#include <vector>

namespace orvel::mastering
{

/** One point of a take's loudness curve. */
struct AnalysisPoint
{
    double seconds = 0.0;         // start of the measured block
    float momentaryLufs = -100.0f;
    float shortTermLufs = -100.0f;
    float samplePeakDb = -100.0f; // the block's sample peak

    bool operator== (const AnalysisPoint&) const = default;
};

/** A labelled moment of a take ("Highest sample peak", "Loudest 400 ms passage"). */
struct AnalysisMarker
{
    double seconds = 0.0;
    juce::String label;
    float value = -100.0f; // dBFS or LUFS, by label

    bool operator== (const AnalysisMarker&) const = default;
};

/** The offline measurement of a whole take. */
struct TakeAnalysis
{
    juce::String error;
    MasteringTake take;
    MeterSnapshot meter;              // truePeakDb is the 16x reconstruction's
    std::vector<AnalysisPoint> points;
    std::vector<AnalysisMarker> markers;
    juce::String note { "Estimated loudness and interpolated true peak; external conformance verification pending." };
};

/** Decodes the request's file and measures it: BS.1770 loudness, a true peak from a 16x
    band-limited reconstruction of every channel, block sample peaks, a loudness curve and up to
    two markers. Only the request's file is read; a non-empty request id and name are carried into
    the result's take. The file is read as `source` asks (openTakeReader): a take from outside with
    its damage repaired, a file the session wrote exactly as written. Stops with "Cancelled." once
    the flag (may be null) holds true. Allocates and blocks on file reads: job threads only. */
TakeAnalysis measureTake (const MasteringTake& request, const std::atomic<bool>* cancel,
                          TakeSource source = TakeSource::outside);

} // namespace orvel::mastering
