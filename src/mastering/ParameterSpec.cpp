/*
 * Builds the table that exposes the fields of MasteringState as numbered float parameters. Small
 * helpers each append one row, pairing a getter and a setter made from the same field accessor,
 * and parameterSpecs calls them in a fixed sequence. The sequence is the numbering, so moving,
 * inserting or removing a call renumbers the rows after it. sharedParameterSpecs keeps one built
 * copy for the whole process.
 */
#include "mastering/ParameterSpec.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace orvel::mastering
{

namespace
{
float flagValue (bool flag) noexcept { return flag ? 1.0f : 0.0f; }
// The halfway point counts as on: 0.5 gives true, 0.49 gives false.
bool flagFromValue (float value) noexcept { return value >= 0.5f; } // NaN gives false

// Rounds to the nearest integer, halfway cases to even, and stores it unchecked for the sanitiser
// to judge. A value with no integer counterpart (NaN, infinity, beyond 32 bits) stores -1, which
// is invalid for every enumeration, instead of an undefined conversion.
std::int32_t enumFromValue (float value) noexcept
{
    if (! std::isfinite (value) || std::abs (value) > 1.0e9f)
        return -1;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The 1.0e9 limit above keeps the
    // result well inside 32 bits.
    return static_cast<std::int32_t> (std::nearbyint (value));
}

// The accessor is a generic lambda that returns a reference. The getter calls it with a const
// state and the setter with a writable one, so both reach the same field. It is captured by value
// because the stored functions outlive this call.
template <typename Field>
void addContinuous (std::vector<ParameterSpec>& rows, std::string id, std::string label, std::string unit,
                    float minimum, float maximum, Field field)
{
    rows.push_back ({ std::move (id), std::move (label), std::move (unit), minimum, maximum, false,
                      [field] (const MasteringState& s) { return field (s); },
                      [field] (MasteringState& s, float v) { field (s) = v; } });
}

// The setter goes through the 0.5 threshold, so intermediate automation values still store a plain
// true or false.
template <typename Field>
void addFlag (std::vector<ParameterSpec>& rows, std::string id, std::string label, Field field)
{
    rows.push_back ({ std::move (id), std::move (label), {}, 0.0f, 1.0f, true,
                      [field] (const MasteringState& s) { return flagValue (field (s)); },
                      [field] (MasteringState& s, float v) { field (s) = flagFromValue (v); } });
}

// The maximum is the highest enumerator value, with 0 as the lowest. It describes the row and does
// not limit the setter: writing 7 to a row with maximum 4 stores 7.
template <typename Field>
void addEnum (std::vector<ParameterSpec>& rows, std::string id, std::string label, float maximum, Field field)
{
    rows.push_back ({ std::move (id), std::move (label), {}, 0.0f, maximum, true,
                      [field] (const MasteringState& s) { return static_cast<float> (field (s)); },
                      [field] (MasteringState& s, float v) { field (s) = enumFromValue (v); } });
}

// Adds the seven rows of one dynamics band. The accessor takes the state and an index, so the same
// code serves the single glue band, which ignores the index, and the numbered bands.
template <typename Band>
void addDynamicsRows (std::vector<ParameterSpec>& rows, const std::string& idPrefix, const std::string& labelPrefix,
                      Band band, int index)
{
    struct Row
    {
        const char* name;
        const char* word;
        const char* unit;
        float minimum, maximum;
        float DynamicsBand::*field;
    };
    // The order of these entries is the order of the rows within each band, and so part of the
    // parameter numbering.
    static const Row bandRows[] = { { "thresholdDb", "threshold", "dB", -60.0f, 0.0f, &DynamicsBand::threshold },
                                    { "ratio", "ratio", "", 1.0f, 20.0f, &DynamicsBand::ratio },
                                    { "attackMs", "attack", "ms", 0.1f, 200.0f, &DynamicsBand::attack },
                                    { "releaseMs", "release", "ms", 10.0f, 2000.0f, &DynamicsBand::release },
                                    { "kneeDb", "knee", "dB", 0.0f, 24.0f, &DynamicsBand::knee },
                                    { "makeupDb", "makeup", "dB", -24.0f, 24.0f, &DynamicsBand::makeup },
                                    { "rangeDb", "range", "dB", 0.0f, 36.0f, &DynamicsBand::range } };

    for (const auto& row : bandRows)
    {
        // Copied into a local so that the lambda can capture the member pointer by value. Prefix
        // and name join into the id: "dynamics.0." and "ratio" give "dynamics.0.ratio".
        const auto field = row.field;
        // The trailing "auto&" keeps the reference; a plain auto would return a copy and leave the
        // setter no field to write.
        addContinuous (rows, idPrefix + row.name, labelPrefix + row.word, row.unit, row.minimum, row.maximum,
                       [band, index, field] (auto& s) -> auto& { return band (s, index).*field; });
    }
}
} // namespace

std::vector<ParameterSpec> parameterSpecs()
{
    std::vector<ParameterSpec> rows;
    rows.reserve (numMasteringParameters);

    // The state stores a bypass while the row shows "enabled", so both directions are inverted: 1
    // clears globalBypassed and 0 sets it. The row is written out because addFlag has no
    // inversion.
    rows.push_back ({ "enabled", "Mastering", {}, 0.0f, 1.0f, true,
                      [] (const MasteringState& s) { return s.globalBypassed ? 0.0f : 1.0f; },
                      [] (MasteringState& s, float v) { s.globalBypassed = v < 0.5f; } }); // NaN leaves the chain on

    addContinuous (rows, "inputGainDb", "Input gain", "dB", -60.0f, 24.0f,
                   [] (auto& s) -> auto& { return s.inputGainDb; });

    // One flag per module in index order; m is captured by value because the functions are called
    // long after the loop ends.
    for (int m = 0; m < numModules; ++m)
        addFlag (rows, std::string (moduleId ((unsigned) m)) + ".enabled", std::string (moduleLabel ((unsigned) m)) + " enabled",
                 [m] (auto& s) -> auto& { return s.enabled[(size_t) m]; });

    for (int b = 0; b < numEQBands; ++b)
    {
        // Ids count from 0 and labels from 1: band 0 has the id "eq.0.frequency" and the label "EQ
        // 1 frequency".
        const auto idPrefix = "eq." + std::to_string (b) + ".";
        const auto labelPrefix = "EQ " + std::to_string (b + 1) + " ";
        // Each row below copies this accessor, and with it the band number.
        const auto band = [b] (auto& s) -> auto& { return s.eqBands[(size_t) b]; };

        addContinuous (rows, idPrefix + "frequency", labelPrefix + "frequency", "Hz", 20.0f, 20000.0f,
                       [band] (auto& s) -> auto& { return band (s).frequency; });
        addContinuous (rows, idPrefix + "gainDb", labelPrefix + "gain", "dB", -18.0f, 18.0f,
                       [band] (auto& s) -> auto& { return band (s).gain; });
        addContinuous (rows, idPrefix + "q", labelPrefix + "Q", "", 0.1f, 12.0f,
                       [band] (auto& s) -> auto& { return band (s).q; });
        addContinuous (rows, idPrefix + "dynamicRangeDb", labelPrefix + "dynamic range", "dB", -18.0f, 18.0f,
                       [band] (auto& s) -> auto& { return band (s).dynamicRange; });
        addContinuous (rows, idPrefix + "thresholdDb", labelPrefix + "threshold", "dB", -60.0f, 0.0f,
                       [band] (auto& s) -> auto& { return band (s).threshold; });
        addContinuous (rows, idPrefix + "attackMs", labelPrefix + "attack", "ms", 0.1f, 200.0f,
                       [band] (auto& s) -> auto& { return band (s).attack; });
        addContinuous (rows, idPrefix + "releaseMs", labelPrefix + "release", "ms", 10.0f, 2000.0f,
                       [band] (auto& s) -> auto& { return band (s).release; });
        addFlag (rows, idPrefix + "enabled", labelPrefix + "enabled",
                 [band] (auto& s) -> auto& { return band (s).enabled; });
        // Accepts five filter types, 0 to 4, and below it three channel choices, 0 to 2.
        addEnum (rows, idPrefix + "type", labelPrefix + "filter type", 4.0f,
                 [band] (auto& s) -> auto& { return band (s).type; });
        addEnum (rows, idPrefix + "channel", labelPrefix + "channel", 2.0f,
                 [band] (auto& s) -> auto& { return band (s).channel; });
    }

    addContinuous (rows, "clean.amount", "Clean amount", "", 0.0f, 1.0f, [] (auto& s) -> auto& { return s.clean.amount; });
    addContinuous (rows, "clean.maxCutDb", "Clean maximum cut", "dB", 0.0f, 12.0f, [] (auto& s) -> auto& { return s.clean.maxCut; });
    // Each setter writes its own field without looking at the other, so the order of the low and
    // high frequency is not enforced here.
    addContinuous (rows, "clean.lowHz", "Clean low frequency", "Hz", 20.0f, 16000.0f, [] (auto& s) -> auto& { return s.clean.lowHz; });
    addContinuous (rows, "clean.highHz", "Clean high frequency", "Hz", 20.0f, 20000.0f, [] (auto& s) -> auto& { return s.clean.highHz; });
    addContinuous (rows, "bass.weightDb", "Bass weight", "dB", -6.0f, 6.0f, [] (auto& s) -> auto& { return s.bass.weight; });
    addContinuous (rows, "bass.punch", "Bass punch", "", -1.0f, 1.0f, [] (auto& s) -> auto& { return s.bass.punch; });
    addContinuous (rows, "bass.sustain", "Bass sustain", "", -1.0f, 1.0f, [] (auto& s) -> auto& { return s.bass.sustain; });
    addContinuous (rows, "bass.harmonics", "Bass harmonics", "", 0.0f, 1.0f, [] (auto& s) -> auto& { return s.bass.harmonics; });
    addFlag (rows, "dynamics.multiband", "Multiband dynamics", [] (auto& s) -> auto& { return s.multiband; });

    // The accessor ignores its index, so the 0 is just a filler.
    addDynamicsRows (rows, "glue.", "Glue ", [] (auto& s, int) -> auto& { return s.glue; }, 0);
    // The band number travels through the index argument here, so the accessor captures nothing.
    for (int d = 0; d < numDynamicsBands; ++d)
        addDynamicsRows (rows, "dynamics." + std::to_string (d) + ".", "Dynamics " + std::to_string (d + 1) + " ",
                         [] (auto& s, int i) -> auto& { return s.dynamicsBands[(size_t) i]; }, d);

    // The two crossover sets alternate: dynamics 0, imager 0, dynamics 1, imager 1 and so on.
    // Splitting this into two loops would renumber the rows.
    for (int n = 0; n < 3; ++n)
    {
        addContinuous (rows, "dynamics.crossover." + std::to_string (n), "Dynamics crossover " + std::to_string (n + 1), "Hz",
                       30.0f, 18000.0f, [n] (auto& s) -> auto& { return s.dynamicsCrossover[(size_t) n]; });
        addContinuous (rows, "imager.crossover." + std::to_string (n), "Imager crossover " + std::to_string (n + 1), "Hz",
                       30.0f, 18000.0f, [n] (auto& s) -> auto& { return s.imagerCrossover[(size_t) n]; });
    }
    // Three crossover points divide the range into four bands, hence four widths.
    for (int n = 0; n < 4; ++n)
        addContinuous (rows, "imager.width." + std::to_string (n), "Width " + std::to_string (n + 1), "", 0.0f, 2.0f,
                       [n] (auto& s) -> auto& { return s.width[(size_t) n]; });

    // This row stands apart from the other "dynamics." rows; its position is its number, so
    // grouping it with them would shift the rows between.
    addContinuous (rows, "dynamics.detectorHighPassHz", "Detector high pass", "Hz", 20.0f, 500.0f, [] (auto& s) -> auto& { return s.detectorHP; });
    addContinuous (rows, "color.driveDb", "Color drive", "dB", 0.0f, 24.0f, [] (auto& s) -> auto& { return s.color.drive; });
    addContinuous (rows, "color.mix", "Color mix", "", 0.0f, 1.0f, [] (auto& s) -> auto& { return s.color.mix; });
    addContinuous (rows, "color.clipDriveDb", "Clip drive", "dB", 0.0f, 18.0f, [] (auto& s) -> auto& { return s.color.clipDrive; });
    addFlag (rows, "color.clipEnabled", "Clip enabled", [] (auto& s) -> auto& { return s.color.clip; });
    addContinuous (rows, "maximizer.driveDb", "Maximizer drive", "dB", -12.0f, 24.0f, [] (auto& s) -> auto& { return s.maximizer.drive; });
    addContinuous (rows, "maximizer.ceilingDb", "True peak ceiling", "dB", -12.0f, 0.0f, [] (auto& s) -> auto& { return s.maximizer.ceiling; });
    addContinuous (rows, "maximizer.releaseMs", "Maximizer release", "ms", 10.0f, 2000.0f, [] (auto& s) -> auto& { return s.maximizer.release; });
    addContinuous (rows, "maximizer.stereoLink", "Stereo link", "", 0.0f, 1.0f, [] (auto& s) -> auto& { return s.maximizer.stereoLink; });

    // 37 rows do not depend on the module and band counts. The other 115 must come from numModules
    // + 10 x numEQBands + 7 x numDynamicsBands, so changing one of those counts means changing
    // numMasteringParameters too. jassert checks this in debug builds.
    jassert (rows.size() == (size_t) numMasteringParameters);
    return rows;
}

const std::vector<ParameterSpec>& sharedParameterSpecs()
{
    // The first call allocates strings and functions; later calls just return the reference.
    static const std::vector<ParameterSpec> table = parameterSpecs();
    return table;
}

} // namespace orvel::mastering
