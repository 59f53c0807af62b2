#pragma once

#include "mastering/MasteringModuleStage.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/stages/Biquad.h"

#include <array>
#include <vector>

namespace orvel::mastering
{

/** Module 0 of the mastering chain: eight bands in series, each a static filter (high pass, low
    shelf, bell, high shelf or low pass) with a dynamic part that boosts or cuts the band's own
    region by the level of a band-pass detector, on the stereo pair, the mid or the side. A change of
    a band's filter crossfades from the old to the new filter with a 20 ms time constant. Disabled
    and neutral bands cost only a smoother step; a band without a dynamic range runs no detector. Each band runs over the whole block at a time, so the
    level-to-gain conversion of its dynamic part can run over arrays with vector instructions. */
class EQStage final : public MasteringModuleStage
{
public:
    void prepare (double sampleRate, int maximumBlockSize) override;
    void applySettings (const MasteringState& state, bool firstApplication) noexcept override;
    void reset() noexcept override;
    float processSample (float& left, float& right) noexcept override;
    void processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept override;
    void readMeters (MeterSnapshot& snapshot, float scale) const noexcept override;

    /** The static filter a band's settings give at a rate (for displays and checks). */
    static Biquad::Coefficients designBand (const EQBand& band, double sampleRate) noexcept;

private:
    /** Per-block working arrays, sized in prepare(). */
    struct Scratch
    {
        std::vector<float> envelope, dynamicDb, dynamicGain, changes, dryLeft, dryRight;
        std::vector<double> detectedA, detectedB;
        // A dynamic band's static filter output, taken in the detector's pass.
        std::vector<double> filteredA, filteredB;
    };

    /** The dynamic gain of n envelope values: d in dB (clamped level over the threshold times the
        range) and 10^(d / 20). */
    using DynamicGainKernel = void (*) (const float* envelope, float* dynamicDb, float* dynamicGain, int n, float threshold,
                                        float range) noexcept;

    struct Band
    {
        EQBand settings;
        std::array<Biquad, 2> main, old, detector; // one per component (left/right or mid/side)
        float remaining = 0.0f;                     // share of the old filter in the crossfade, 0 once settled
        float attack = 0.0f, release = 0.0f;
        float envelope = 0.0f;
        // Envelope levels at or below which the dynamic gain is 0 dB, at or above which it is the
        // whole range; between them it is computed. Saves two logarithms per sample and band.
        float quietLevel = 0.0f, loudLevel = 0.0f;
        double fullGainLess1 = 0.0;
        ParameterSmoother enable;
        float meter = 0.0f;                         // dynamic gain in dB times the enable value

        bool isNeutral() const noexcept;
        /** A fixed filter at a fixed enable value: no dynamic part, no crossfade, the enable still. */
        bool isSteady() const noexcept;
        void updateDynamicLevels() noexcept;
        /** Processes n samples in place and lowers changes[i] to the band's metering value of each. */
        void processBlock (float* left, float* right, int n, float fade, Scratch& scratch, DynamicGainKernel kernel,
                           float* changes) noexcept;

        /** processBlock for one channel mode (stereo, mid or side), both components at once. With
            filterAhead (a dynamic band while no crossfade runs) the static filter runs in the
            detector's pass, so that the two filters' chains, each waiting on its own previous
            sample, overlap. */
        template <int mode, bool filterAhead>
        void processBlockOf (float* left, float* right, int n, float fade, Scratch& scratch, DynamicGainKernel kernel,
                             float* changes) noexcept;
    };

    /** Runs the bands over n samples in place; true when one of them may have lowered the
        metering values in scratch.changes (otherwise they are all 0 and not written). */
    bool processBands (float* left, float* right, int n) noexcept;

    double rate = 48000.0;
    float fadeCoefficient = 0.0f;
    std::array<Band, numEQBands> bands {};
    int blockSize = 1;
    Scratch scratch;
    DynamicGainKernel dynamicGain = nullptr;
};

} // namespace orvel::mastering
