// Our meter against libebur128, an independent implementation, on varied programme-like signals.

#include "mastering/MeterTestSignals.h"

#include <gtest/gtest.h>

namespace loudnessReferenceTest
{

using namespace orvel::mastering;
using orvel::mastering::test::TestSignal;

namespace
{
struct VariedSignal
{
    int seed;
    int channels;
    double rate;
};

// One to two minutes of noise bursts (white and darker), tones and silence gaps of random levels
// and lengths; the total length is a whole number of 100 ms hops so that both meters end on a
// block boundary.
TestSignal buildVariedSignal (const VariedSignal& v)
{
    std::mt19937_64 rng ((std::uint64_t) v.seed * 7919u + 13u);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    TestSignal signal (v.channels, v.rate);

    const double targetSeconds = 60.0 + 40.0 * unit (rng);
    while ((double) signal.numFrames() / v.rate < targetSeconds)
    {
        const double seconds = 0.3 + 6.0 * unit (rng);
        const double level = -45.0 + 33.0 * unit (rng);
        const double pick = unit (rng);
        if (pick < 0.4)
            signal.noise (level, seconds, rng, pick < 0.2 ? 0.0 : 0.9);
        else if (pick < 0.8)
        {
            const double frequency = 40.0 * std::pow (2.0, 8.5 * unit (rng));
            std::vector<double> gains;
            for (int c = 0; c < v.channels; ++c)
                gains.push_back (0.3 + 0.7 * unit (rng));
            signal.tone (frequency, level, seconds, gains);
        }
        else
            signal.silence (pick < 0.9 ? seconds : 0.05);
    }

    const auto hop = (size_t) std::llround (0.1 * v.rate);
    const size_t frames = (signal.numFrames() / hop) * hop;
    for (auto& channel : signal.channels)
        channel.resize (frames);
    return signal;
}

class LoudnessAgainstReference : public ::testing::TestWithParam<VariedSignal>
{
};
} // namespace

TEST_P (LoudnessAgainstReference, AgreesOnLoudnessRangeAndPeaks)
{
    const auto signal = buildVariedSignal (GetParam());
    const auto ours = test::measure (signal, signal.numChannels(), 1000 + GetParam().seed * 37);
    const auto reference = test::measureWithReference (signal);

    EXPECT_NEAR (ours.integratedLufs, reference.integrated, 0.1);
    // The loudness range is compared with the range of libebur128's short-term loudness read at the
    // same 10 Hz as ours (libebur128's own range reads it once a second, which differs by several LU
    // on signals like these). What remains is the 0.1 LU histogram, which floors both percentiles,
    // and the percentile index (first bin reaching 10 % / 95 % of the count against Tech 3342's
    // rounded index), worth one neighbouring short-term value where the distribution is sparse.
    EXPECT_NEAR (ours.loudnessRange, reference.rangeAt10Hz, 0.4);
    // Below the absolute gate the floors differ (libebur128 goes down to minus infinity).
    if (reference.momentary > -70.0)
        EXPECT_NEAR (ours.momentaryLufs, reference.momentary, 0.01);
    else
        EXPECT_LE (ours.momentaryLufs, -70.0f);
    if (reference.shortTerm > -70.0)
        EXPECT_NEAR (ours.shortTermLufs, reference.shortTerm, 0.01);
    else
        EXPECT_LE (ours.shortTermLufs, -70.0f);
    EXPECT_NEAR (ours.outputPeakDb, reference.samplePeak, 1.0e-4);
    // Two different interpolators: both read at or above the sample peak and close to each other.
    EXPECT_GE (ours.truePeakDb, ours.outputPeakDb);
    EXPECT_NEAR (ours.truePeakDb, reference.truePeak, 0.5);
}

INSTANTIATE_TEST_SUITE_P (VariedSignals, LoudnessAgainstReference,
                          ::testing::Values (VariedSignal { 1, 2, 48000.0 }, VariedSignal { 2, 2, 48000.0 },
                                             VariedSignal { 3, 1, 48000.0 }, VariedSignal { 4, 2, 44100.0 },
                                             VariedSignal { 5, 2, 48000.0 }, VariedSignal { 6, 1, 44100.0 },
                                             VariedSignal { 7, 2, 96000.0 }, VariedSignal { 8, 2, 48000.0 },
                                             VariedSignal { 9, 2, 44100.0 }, VariedSignal { 10, 1, 48000.0 },
                                             VariedSignal { 11, 2, 48000.0 }, VariedSignal { 12, 2, 32000.0 },
                                             VariedSignal { 13, 2, 48000.0 }, VariedSignal { 14, 1, 96000.0 },
                                             VariedSignal { 15, 2, 44100.0 }, VariedSignal { 16, 2, 48000.0 },
                                             VariedSignal { 17, 2, 88200.0 }, VariedSignal { 18, 1, 44100.0 },
                                             VariedSignal { 19, 2, 48000.0 }, VariedSignal { 20, 2, 48000.0 }));

} // namespace loudnessReferenceTest
