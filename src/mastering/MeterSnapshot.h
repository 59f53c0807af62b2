#pragma once

#include <array>
#include <cstdint>

namespace orvel::mastering
{

/** Every meter value of the mastering chain and of a loudness meter: a plain record, copied whole
    between threads. Default construction gives the reset values (levels -100, correlation 1). */
struct MeterSnapshot
{
    float inputPeakDb = -100.0f;
    float outputPeakDb = -100.0f;
    float truePeakDb = -100.0f;
    float momentaryLufs = -100.0f;
    float shortTermLufs = -100.0f;
    float integratedLufs = -100.0f;
    float maxMomentaryLufs = -100.0f;
    double maxMomentarySeconds = 0.0;
    float loudnessRange = 0.0f;
    float correlation = 1.0f;
    std::array<float, 7> moduleGainReductionDb {};
    std::array<float, 8> eqDynamicGainDb {};
    std::array<float, 8> cleanCutDb {};
    std::array<float, 4> dynamicsGainReductionDb {};
    std::array<float, 2> bassLevels {};
    double measuredSeconds = 0.0;
    std::uint64_t nonFiniteSamples = 0;

    bool operator== (const MeterSnapshot&) const = default;
};

} // namespace orvel::mastering
