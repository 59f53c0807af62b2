#pragma once

#include <array>
#include <cstdint>

namespace orvel::mastering
{

/** Number of chain modules; modules 0..5 can be reordered, the maximizer (6) always ends the chain. */
inline constexpr int numModules = 7;
inline constexpr int numOrderedModules = 6;
inline constexpr int numEQBands = 8;
inline constexpr int numDynamicsBands = 4;

enum ModuleIndex : int
{
    moduleEQ = 0,
    moduleClean = 1,
    moduleBass = 2,
    moduleDynamics = 3,
    moduleColor = 4,
    moduleImager = 5,
    moduleMaximizer = 6
};

enum Quality : std::int32_t
{
    qualityPerformance = 0,
    qualityFinalize = 1
};

enum EQFilterType : std::int32_t
{
    eqHighPass = 0,
    eqLowShelf = 1,
    eqBell = 2,
    eqHighShelf = 3,
    eqLowPass = 4
};

enum EQChannel : std::int32_t
{
    eqStereo = 0,
    eqMid = 1,
    eqSide = 2
};

/** One band of the mastering EQ: a static filter with an optional dynamic gain part. */
struct EQBand
{
    float frequency = 1000.0f;
    float gain = 0.0f;
    float q = 0.70710677f;
    std::int32_t type = eqBell;
    std::int32_t channel = eqStereo;
    bool enabled = false;
    float dynamicRange = 0.0f;
    float threshold = -24.0f;
    float attack = 20.0f;
    float release = 180.0f;

    bool operator== (const EQBand&) const = default;
};

/** One compressor of the Dynamics module (the glue compressor or a band compressor). */
struct DynamicsBand
{
    float threshold = -18.0f;
    float ratio = 1.25f;
    float attack = 30.0f;
    float release = 180.0f;
    float knee = 6.0f;
    float makeup = 0.0f;
    float range = 1.0f;

    bool operator== (const DynamicsBand&) const = default;
};

/** The complete settings of the mastering chain: a plain value record, copied freely between
    threads. Every component that takes settings from elsewhere passes them through sanitize(). */
struct MasteringState
{
    struct Clean
    {
        float amount = 0.35f;
        float maxCut = 3.0f;
        float lowHz = 200.0f;
        float highHz = 12000.0f;

        bool operator== (const Clean&) const = default;
    };

    struct Bass
    {
        float weight = 0.0f;
        float punch = 0.0f;
        float sustain = 0.0f;
        float harmonics = 0.0f;

        bool operator== (const Bass&) const = default;
    };

    struct Color
    {
        float drive = 3.0f;
        float mix = 0.2f;
        float clipDrive = 0.0f;
        bool clip = false;

        bool operator== (const Color&) const = default;
    };

    struct Maximizer
    {
        float drive = 0.0f;
        float ceiling = -1.0f;
        float release = 150.0f;
        float stereoLink = 1.0f;

        bool operator== (const Maximizer&) const = default;
    };

    std::int32_t quality = qualityPerformance;
    bool globalBypassed = false;
    float inputGainDb = 0.0f;
    std::array<bool, numModules> enabled { true, false, false, true, false, true, true };
    std::array<bool, numModules> locked {};
    std::array<std::int32_t, numOrderedModules> order { 0, 1, 2, 3, 4, 5 };
    std::array<EQBand, numEQBands> eqBands {};
    Clean clean {};
    Bass bass {};
    bool multiband = false;
    DynamicsBand glue {};
    std::array<DynamicsBand, numDynamicsBands> dynamicsBands {};
    std::array<float, 3> dynamicsCrossover { 100.0f, 1000.0f, 8000.0f };
    float detectorHP = 80.0f;
    Color color {};
    std::array<float, 3> imagerCrossover { 200.0f, 1500.0f, 8000.0f };
    std::array<float, 4> width { 1.0f, 1.0f, 1.0f, 1.0f };
    Maximizer maximizer {};

    /** Field-by-field equality; NaN fields compare unequal, as floats do. */
    bool operator== (const MasteringState&) const = default;
};

/** The id of a module ("eq", "clean", ...), or "unknown" for an index above 6. */
const char* moduleId (unsigned int moduleIndex) noexcept;

/** The label of a module ("EQ", "Clean", ...), or "Unknown" for an index above 6. */
const char* moduleLabel (unsigned int moduleIndex) noexcept;

/** The factory settings: the record defaults with the factory EQ bands. */
MasteringState defaultState() noexcept;

/** Returns the record repaired to its ranges and invariants. Idempotent. */
MasteringState sanitize (MasteringState state) noexcept;

/** Repairs a crossover triple in place: defaults for non-finite values, 30..18000 Hz, ascending,
    each at least 1.1 times the one below, capped at 14000, 16000 and 18000 Hz. */
void sanitizeCrossovers (std::array<float, 3>& frequencies, const std::array<float, 3>& defaults) noexcept;

} // namespace orvel::mastering
