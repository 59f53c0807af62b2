#pragma once

#include <cstdint>

namespace orvel::mastering
{

/** The processing format of the mastering chain, given to the engine and reported to the controller. */
struct ProcessSpec
{
    double sampleRate = 48000.0;
    std::int32_t maximumBlockSize = 512;
    std::int32_t numChannels = 2;
    std::int32_t quality = 0;

    bool operator== (const ProcessSpec&) const = default;
};

} // namespace orvel::mastering
