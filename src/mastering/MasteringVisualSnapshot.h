#pragma once

#include <array>

namespace orvel::mastering
{

/** The display data of the mastering chain: spectra, 2.56 s of level and gain-reduction history and
    a vectorscope trace. A plain fixed-size record, copied whole by every reader; default
    construction gives the fresh value. */
struct MasteringVisualSnapshot
{
    static constexpr int numBands = 128;
    static constexpr int historyLength = 256;
    static constexpr int scopeLength = 256;

    double sampleRate = 48000.0;
    bool valid = false;
    std::array<float, numBands> inputSpectrumDb = filled<numBands> (-100.0f);
    std::array<float, numBands> outputSpectrumDb = filled<numBands> (-100.0f);
    std::array<float, historyLength> inputPeakHistory {};
    std::array<float, historyLength> outputPeakHistory {};
    std::array<float, historyLength> gainReductionHistoryDb {};
    std::array<float, scopeLength> scopeLeft {};
    std::array<float, scopeLength> scopeRight {};

    /** Lower edge in Hz of a spectrum band (band numBands gives the upper edge of the last band). */
    static double bandEdgeHz (int band) noexcept;

private:
    template <int N>
    static constexpr std::array<float, N> filled (float value) noexcept
    {
        std::array<float, N> a {};
        a.fill (value);
        return a;
    }
};

} // namespace orvel::mastering
