/*
 * Holds the module names and factory settings and repairs settings records to their allowed
 * ranges. sanitize() works on its own copy of the record, field by field: a non-finite number
 * becomes the field's default, a finite one is clamped, and an invalid choice or module order is
 * replaced by its default. The fallback numbers repeat the initialisers in the header, so a
 * changed default has to be changed in both places.
 */
#include "mastering/MasteringState.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
// Indexed by ModuleIndex, so the order must follow that enum. These texts are also the node names
// and order entries of saved trees; renaming one makes stored data for that module unreadable.
constexpr const char* moduleIds[numModules] = { "eq", "clean", "bass", "dynamics", "color", "imager", "maximizer" };
constexpr const char* moduleLabels[numModules] = { "EQ", "Clean", "Bass", "Dynamics", "Color", "Imager", "Maximizer" };

// A value below the minimum becomes the minimum, otherwise it is capped at the maximum.
float clampTo (float value, float minimum, float maximum) noexcept
{
    return value < minimum ? minimum : std::min (value, maximum);
}

void repair (float& value, float nonFinite, float minimum, float maximum) noexcept
{
    // Has to precede the clamp, because NaN fails both comparisons in clampTo and would come out
    // unchanged.
    if (! std::isfinite (value))
        value = nonFinite;
    value = clampTo (value, minimum, maximum);
}

void repairEQBand (EQBand& band) noexcept
{
    repair (band.frequency, 1000.0f, 20.0f, 20000.0f);
    repair (band.gain, 0.0f, -18.0f, 18.0f);
    repair (band.q, 0.70710677f, 0.1f, 12.0f);
    repair (band.dynamicRange, 0.0f, -18.0f, 18.0f);
    repair (band.threshold, -24.0f, -60.0f, 0.0f);
    repair (band.attack, 20.0f, 0.1f, 200.0f);
    repair (band.release, 180.0f, 10.0f, 2000.0f);

    // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and is
    // rejected like 5.
    if (static_cast<std::uint32_t> (band.type) > 4u)
        band.type = eqBell;
    if (static_cast<std::uint32_t> (band.channel) > 2u)
        band.channel = eqStereo;
}

void repairDynamicsBand (DynamicsBand& band) noexcept
{
    repair (band.threshold, -18.0f, -60.0f, 0.0f);
    repair (band.ratio, 1.25f, 1.0f, 20.0f);
    repair (band.attack, 30.0f, 0.1f, 200.0f);
    repair (band.release, 180.0f, 10.0f, 2000.0f);
    repair (band.knee, 6.0f, 0.0f, 24.0f);
    repair (band.makeup, 0.0f, -24.0f, 24.0f);
    repair (band.range, 1.0f, 0.0f, 36.0f);
}
} // namespace

const char* moduleId (unsigned int moduleIndex) noexcept
{
    return moduleIndex < static_cast<unsigned int> (numModules) ? moduleIds[moduleIndex] : "unknown";
}

const char* moduleLabel (unsigned int moduleIndex) noexcept
{
    return moduleIndex < static_cast<unsigned int> (numModules) ? moduleLabels[moduleIndex] : "Unknown";
}

MasteringState defaultState() noexcept
{
    struct FactoryBand
    {
        float frequency;
        std::int32_t type;
        bool enabled;
    };
    static constexpr FactoryBand factoryBands[numEQBands] = {
        { 30.0f, eqHighPass, false },  { 100.0f, eqLowShelf, true }, { 400.0f, eqBell, true },
        { 1000.0f, eqBell, true },     { 2500.0f, eqBell, true },    { 6000.0f, eqBell, true },
        { 12000.0f, eqHighShelf, true }, { 16000.0f, eqLowPass, false }
    };

    // Only frequency, type and enabled differ per band; gain 0, q and the dynamic part stay at the
    // record defaults. The first and last bands, a high-pass and a low-pass, start disabled.
    MasteringState state;
    for (int b = 0; b < numEQBands; ++b)
    {
        state.eqBands[(size_t) b].frequency = factoryBands[b].frequency;
        state.eqBands[(size_t) b].type = factoryBands[b].type;
        state.eqBands[(size_t) b].enabled = factoryBands[b].enabled;
    }
    return state;
}

void sanitizeCrossovers (std::array<float, 3>& frequencies, const std::array<float, 3>& defaults) noexcept
{
    for (size_t i = 0; i < 3; ++i)
    {
        if (! std::isfinite (frequencies[i]))
            frequencies[i] = defaults[i];
        frequencies[i] = clampTo (frequencies[i], 30.0f, 18000.0f);
    }

    // The loop above has to remove NaN first, since std::sort needs a consistent ordering.
    std::sort (frequencies.begin(), frequencies.end());

    // The caps leave room for the 1.1 spacing: 1.1 x 14000 = 15400 is below 16000, and 1.1 x 16000
    // = 17600 is below 18000. Three equal values of 100 become 100, 110 and 121; three of 18000
    // become 14000, 16000 and 18000.
    frequencies[0] = std::min (frequencies[0], 14000.0f);

    const float secondFloor = 1.1f * frequencies[0];
    frequencies[1] = frequencies[1] < secondFloor ? secondFloor : std::min (frequencies[1], 16000.0f);

    const float thirdFloor = 1.1f * frequencies[1];
    frequencies[2] = frequencies[2] < thirdFloor ? thirdFloor : std::min (frequencies[2], 18000.0f);
}

MasteringState sanitize (MasteringState state) noexcept
{
    if (state.quality != qualityPerformance && state.quality != qualityFinalize)
        state.quality = qualityPerformance;

    repair (state.inputGainDb, 0.0f, -60.0f, 24.0f);

    {
        std::array<bool, numOrderedModules> seen {};
        bool valid = true;
        // Six entries, all within 0..5 and none repeated, must be a permutation. The range test
        // comes first because the entry then indexes seen. An order such as 0,0,2,3,4,5 is
        // replaced as a whole.
        for (auto entry : state.order)
        {
            if (entry < 0 || entry >= numOrderedModules || seen[(size_t) entry])
            {
                valid = false;
                break;
            }
            seen[(size_t) entry] = true;
        }
        if (! valid)
            state.order = { 0, 1, 2, 3, 4, 5 };
    }

    for (auto& band : state.eqBands)
        repairEQBand (band);

    repair (state.clean.amount, 0.35f, 0.0f, 1.0f);
    repair (state.clean.maxCut, 3.0f, 0.0f, 12.0f);
    repair (state.clean.lowHz, 200.0f, 20.0f, 16000.0f);
    if (! std::isfinite (state.clean.highHz))
        state.clean.highHz = 12000.0f;
    // lowHz must already be repaired, as it is the lower limit here: with lowHz 500, a highHz of
    // 300 becomes 500. Since lowHz is at most 16000, the limits cannot cross.
    state.clean.highHz = clampTo (state.clean.highHz, state.clean.lowHz, 20000.0f);

    repair (state.bass.weight, 0.0f, -6.0f, 6.0f);
    repair (state.bass.punch, 0.0f, -1.0f, 1.0f);
    repair (state.bass.sustain, 0.0f, -1.0f, 1.0f);
    repair (state.bass.harmonics, 0.0f, 0.0f, 1.0f);

    repairDynamicsBand (state.glue);
    for (auto& band : state.dynamicsBands)
        repairDynamicsBand (band);

    sanitizeCrossovers (state.dynamicsCrossover, { 100.0f, 1000.0f, 8000.0f });
    sanitizeCrossovers (state.imagerCrossover, { 200.0f, 1500.0f, 8000.0f });

    repair (state.detectorHP, 80.0f, 20.0f, 500.0f);
    repair (state.color.drive, 3.0f, 0.0f, 24.0f);
    repair (state.color.mix, 0.2f, 0.0f, 1.0f);
    repair (state.color.clipDrive, 0.0f, 0.0f, 18.0f);
    for (auto& w : state.width)
        repair (w, 1.0f, 0.0f, 2.0f);

    repair (state.maximizer.drive, 0.0f, -12.0f, 24.0f);
    repair (state.maximizer.ceiling, -1.0f, -12.0f, 0.0f);
    repair (state.maximizer.release, 150.0f, 10.0f, 2000.0f);
    repair (state.maximizer.stereoLink, 1.0f, 0.0f, 1.0f);

    return state;
}

} // namespace orvel::mastering
