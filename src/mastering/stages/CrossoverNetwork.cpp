#include "mastering/stages/CrossoverNetwork.h"

#include <cmath>

namespace orvel::mastering
{

void CrossoverNetwork::design (const std::array<float, 3>& frequencies, double sampleRate) noexcept
{
    const double q = 1.0 / std::sqrt (2.0);
    for (size_t i = 0; i < 3; ++i)
    {
        const double f = frequencies[i];
        const auto lowPass = Biquad::lowPass (sampleRate, f, q);
        const auto highPass = Biquad::highPass (sampleRate, f, q);
        sections[2 * i].coefficients = sections[2 * i + 1].coefficients = lowPass;
        sections[6 + 2 * i].coefficients = sections[6 + 2 * i + 1].coefficients = highPass;
    }
    sections[12].coefficients = Biquad::allPass (sampleRate, frequencies[1], q);
    sections[13].coefficients = sections[14].coefficients = Biquad::allPass (sampleRate, frequencies[2], q);
}

void CrossoverNetwork::takeCoefficients (const CrossoverNetwork& other) noexcept
{
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i].coefficients = other.sections[i].coefficients;
}

void CrossoverNetwork::clearState() noexcept
{
    for (auto& section : sections)
        section.clearState();
}

CrossoverNetwork::Bands CrossoverNetwork::process (float x) noexcept
{
    Bands bands;
    bands[0] = run (13, run (12, run (1, run (0, x))));
    const float h1 = run (7, run (6, x));
    bands[1] = run (14, run (3, run (2, h1)));
    const float h2 = run (9, run (8, h1));
    bands[2] = run (5, run (4, h2));
    bands[3] = run (11, run (10, h2));
    return bands;
}

} // namespace orvel::mastering
