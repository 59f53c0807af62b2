/*
 * Checks the helpers around a mastering settings record: the module names, the factory defaults
 * and, above all, sanitize, which has to turn damaged settings into a valid record. Hand-made
 * faults and seeded random records go through sanitize, and expectInvariants then measures the
 * result. Both expectInvariants and randomRecord work from the shared parameter table, the first
 * to know the allowed ranges and the second to aim values inside and outside them. A second pass
 * of sanitize must change nothing, so repeated repair cannot make settings drift.
 */
#include "mastering/MasteringState.h"
#include "mastering/ParameterSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace masteringStateTest
{

using namespace orvel::mastering;

namespace
{
constexpr float qNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float posInf = std::numeric_limits<float>::infinity();

// Every invariant a sanitised record must satisfy, checked through the parameter table's ranges
// (which equal the sanitiser's) and the coupling rules.
void expectInvariants (const MasteringState& s, const std::string& context)
{
    SCOPED_TRACE (context);
    for (const auto& row : sharedParameterSpecs())
    {
        const float v = row.getter (s);
        // A NaN would fail the two range checks as well, because comparisons with it are false;
        // this line makes the cause plain in the report.
        EXPECT_TRUE (std::isfinite (v)) << row.id;
        EXPECT_GE (v, row.minimum) << row.id;
        EXPECT_LE (v, row.maximum) << row.id;
    }
    EXPECT_TRUE (s.quality == 0 || s.quality == 1);

    // Counts how often each module number occurs. With six slots and numbers limited to 0..5, a
    // count of one for each means that the order is a permutation.
    std::array<int, numOrderedModules> seen {};
    for (auto entry : s.order)
    {
        // This has to be an ASSERT: the entry becomes an index on the next line, and -1 or 6 would
        // write outside seen. Inside a helper it leaves only this function, so the calling test
        // goes on.
        ASSERT_TRUE (entry >= 0 && entry < numOrderedModules) << entry;
        ++seen[(size_t) entry];
    }
    for (auto n : seen)
        EXPECT_EQ (n, 1);

    // The two may be equal; a high frequency found below the low one is raised to exactly that
    // value.
    EXPECT_GE (s.clean.highHz, s.clean.lowHz);
    for (const auto* x : { &s.dynamicsCrossover, &s.imagerCrossover })
    {
        // The caps themselves keep the required spacing: 1.1 * 14000 is 15400, below 16000, and
        // 1.1 * 16000 is 17600, below 18000. A crossover can therefore sit at its cap without
        // breaking the ratio to its neighbour.
        EXPECT_LE ((*x)[0], 14000.0f);
        EXPECT_LE ((*x)[1], 16000.0f);
        EXPECT_LE ((*x)[2], 18000.0f);
        EXPECT_GE ((*x)[1], 1.1f * (*x)[0]);
        EXPECT_GE ((*x)[2], 1.1f * (*x)[1]);
    }
}

// A record with every field drawn wildly: in-range, out-of-range, huge and non-finite values.
MasteringState randomRecord (std::mt19937_64& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto wildFloat = [&] (const ParameterSpec& row) {
        // One draw picks the kind of value and the thresholds add up: 5 % NaN, 3 % each for plus
        // infinity, minus infinity and a huge number, 6 % each for the exact minimum and maximum.
        // The remaining 74 % fall through to the spread around the range.
        const float pick = unit (rng);
        if (pick < 0.05f) return qNaN;
        if (pick < 0.08f) return posInf;
        if (pick < 0.11f) return -posInf;
        // Still finite, as a float reaches about 3.4e38, but doubling it would overflow to
        // infinity.
        if (pick < 0.14f) return (unit (rng) < 0.5f ? -1.0f : 1.0f) * 3.0e38f;
        if (pick < 0.20f) return row.minimum;
        if (pick < 0.26f) return row.maximum;
        const float span = row.maximum - row.minimum;
        // Covers twice the range, centred on it, so about half of these values are valid. A row
        // from 0 to 2 gives values from -1 to 3.
        return row.minimum - 0.5f * span + 2.0f * span * unit (rng);
    };

    MasteringState s;
    // Discrete rows get small whole numbers from -2 to 7 instead, since a NaN or a huge float has
    // no defined conversion to an integer.
    for (const auto& row : sharedParameterSpecs())
        row.setter (s, row.discrete ? std::floor (-2.0f + 10.0f * unit (rng)) : wildFloat (row));

    std::uniform_int_distribution<int> smallInt (-2, 7);
    s.quality = smallInt (rng);
    for (auto& l : s.locked)
        l = unit (rng) < 0.5f;
    // Half of the records shuffle the default order and so keep a valid one that must survive. The
    // others draw each slot separately from ten numbers, which gives a permutation of 0..5 in only
    // 720 of 1,000,000 cases.
    if (unit (rng) < 0.5f)
        std::shuffle (s.order.begin(), s.order.end(), rng);
    else
        for (auto& entry : s.order)
            entry = smallInt (rng);
    return s;
}
} // namespace

TEST (MasteringModules, IdsAndLabels)
{
    const char* ids[] = { "eq", "clean", "bass", "dynamics", "color", "imager", "maximizer", "unknown" };
    const char* labels[] = { "EQ", "Clean", "Bass", "Dynamics", "Color", "Imager", "Maximizer", "Unknown" };
    for (unsigned m = 0; m < 8; ++m)
    {
        EXPECT_STREQ (moduleId (m), ids[m]);
        EXPECT_STREQ (moduleLabel (m), labels[m]);
    }
    // The largest unsigned value is what -1 turns into when converted, so a negative index also
    // ends at the fallback text.
    EXPECT_STREQ (moduleId (0xFFFFFFFFu), "unknown");
}

TEST (MasteringDefaults, FactorySettingsDifferFromARecordOnlyInTheEQBands)
{
    const auto factory = defaultState();
    MasteringState record;
    // The two must differ at first; otherwise the equality after copying the bands would prove
    // nothing.
    EXPECT_NE (factory, record);
    record.eqBands = factory.eqBands;
    EXPECT_EQ (factory, record);

    const float frequencies[] = { 30, 100, 400, 1000, 2500, 6000, 12000, 16000 };
    const int types[] = { 0, 1, 2, 2, 2, 2, 3, 4 };
    const bool enabled[] = { false, true, true, true, true, true, true, false };
    for (size_t b = 0; b < 8; ++b)
    {
        EXPECT_EQ (factory.eqBands[b].frequency, frequencies[b]);
        EXPECT_EQ (factory.eqBands[b].type, types[b]);
        EXPECT_EQ (factory.eqBands[b].enabled, enabled[b]);
        EXPECT_EQ (factory.eqBands[b].q, 0.70710677f);
    }
    EXPECT_EQ (factory.dynamicsBands[2].range, 1.0f);
    // Both starting points have to be valid already, or untouched settings would change on their
    // first pass through sanitize.
    EXPECT_EQ (sanitize (factory), factory);
    EXPECT_EQ (sanitize (record), record);
}

TEST (MasteringSanitizer, RepairsEachKindOfFault)
{
    struct Case
    {
        const char* name;
        std::function<void (MasteringState&)> damage;
        // Receives the sanitised record, while damage receives a mutable one. The lambdas below
        // take auto&, which deduces the const here.
        std::function<void (const MasteringState&)> check;
    };

    // The cases show which repair applies. A finite number outside its range moves to the nearest
    // bound: an input gain of 100 becomes 24. NaN and infinity take the field's default: an
    // infinite color mix becomes 0.2, not the upper bound. A bad choice takes a fixed fallback: EQ
    // types 7 and -1 both become 2. One bad entry replaces the whole order, so 5, 4, 3, 2, 1, -1
    // becomes 0 to 5. In the clean pair, low is bounded first: 19000 becomes 16000, and high then
    // rises to 16000.
    const Case cases[] = {
        { "order with a repeat", [] (auto& s) { s.order = { 0, 1, 2, 3, 4, 4 }; },
          [] (auto& s) { EXPECT_EQ (s.order, (std::array<int32_t, 6> { 0, 1, 2, 3, 4, 5 })); } },
        { "order holding 6", [] (auto& s) { s.order = { 6, 1, 2, 3, 4, 5 }; },
          [] (auto& s) { EXPECT_EQ (s.order, (std::array<int32_t, 6> { 0, 1, 2, 3, 4, 5 })); } },
        { "order holding -1", [] (auto& s) { s.order = { 5, 4, 3, 2, 1, -1 }; },
          [] (auto& s) { EXPECT_EQ (s.order, (std::array<int32_t, 6> { 0, 1, 2, 3, 4, 5 })); } },
        { "reversed order is valid", [] (auto& s) { s.order = { 5, 4, 3, 2, 1, 0 }; },
          [] (auto& s) { EXPECT_EQ (s.order, (std::array<int32_t, 6> { 5, 4, 3, 2, 1, 0 })); } },
        { "quality 2", [] (auto& s) { s.quality = 2; }, [] (auto& s) { EXPECT_EQ (s.quality, 0); } },
        { "quality -1", [] (auto& s) { s.quality = -1; }, [] (auto& s) { EXPECT_EQ (s.quality, 0); } },
        { "quality finalize kept", [] (auto& s) { s.quality = 1; }, [] (auto& s) { EXPECT_EQ (s.quality, 1); } },
        { "EQ frequency NaN", [] (auto& s) { s.eqBands[3].frequency = qNaN; },
          [] (auto& s) { EXPECT_EQ (s.eqBands[3].frequency, 1000.0f); } },
        { "EQ frequency 5 Hz", [] (auto& s) { s.eqBands[0].frequency = 5.0f; },
          [] (auto& s) { EXPECT_EQ (s.eqBands[0].frequency, 20.0f); } },
        { "EQ type 7", [] (auto& s) { s.eqBands[1].type = 7; }, [] (auto& s) { EXPECT_EQ (s.eqBands[1].type, 2); } },
        { "EQ type -1", [] (auto& s) { s.eqBands[1].type = -1; }, [] (auto& s) { EXPECT_EQ (s.eqBands[1].type, 2); } },
        { "EQ channel 3", [] (auto& s) { s.eqBands[2].channel = 3; }, [] (auto& s) { EXPECT_EQ (s.eqBands[2].channel, 0); } },
        { "EQ channel INT_MIN", [] (auto& s) { s.eqBands[2].channel = std::numeric_limits<int32_t>::min(); },
          [] (auto& s) { EXPECT_EQ (s.eqBands[2].channel, 0); } },
        { "EQ q +infinity", [] (auto& s) { s.eqBands[4].q = posInf; }, [] (auto& s) { EXPECT_EQ (s.eqBands[4].q, 0.70710677f); } },
        { "EQ gain -infinity", [] (auto& s) { s.eqBands[4].gain = -posInf; }, [] (auto& s) { EXPECT_EQ (s.eqBands[4].gain, 0.0f); } },
        { "EQ threshold above 0", [] (auto& s) { s.eqBands[5].threshold = 3.0f; },
          [] (auto& s) { EXPECT_EQ (s.eqBands[5].threshold, 0.0f); } },
        { "clean high below low", [] (auto& s) { s.clean.lowHz = 5000.0f; s.clean.highHz = 1000.0f; },
          [] (auto& s) { EXPECT_EQ (s.clean.lowHz, 5000.0f); EXPECT_EQ (s.clean.highHz, 5000.0f); } },
        { "clean low NaN", [] (auto& s) { s.clean.lowHz = qNaN; }, [] (auto& s) { EXPECT_EQ (s.clean.lowHz, 200.0f); } },
        { "clean high NaN", [] (auto& s) { s.clean.highHz = qNaN; }, [] (auto& s) { EXPECT_EQ (s.clean.highHz, 12000.0f); } },
        { "clean high above 20 kHz", [] (auto& s) { s.clean.highHz = 30000.0f; },
          [] (auto& s) { EXPECT_EQ (s.clean.highHz, 20000.0f); } },
        { "clean low above 16 kHz pulls high up", [] (auto& s) { s.clean.lowHz = 19000.0f; s.clean.highHz = 100.0f; },
          [] (auto& s) { EXPECT_EQ (s.clean.lowHz, 16000.0f); EXPECT_EQ (s.clean.highHz, 16000.0f); } },
        { "crossovers reversed", [] (auto& s) { s.dynamicsCrossover = { 8000, 100, 1000 }; },
          [] (auto& s) { EXPECT_EQ (s.dynamicsCrossover, (std::array<float, 3> { 100, 1000, 8000 })); } },
        { "crossovers too close", [] (auto& s) { s.dynamicsCrossover = { 100, 105, 110 }; },
          [] (auto& s) {
              // The lowest crossover stays and pushes the others up: 105 is below 1.1 * 100 and
              // becomes 110, and the third must then reach 1.1 * 110 = 121. Each step builds on
              // the value already repaired.
              EXPECT_EQ (s.dynamicsCrossover[0], 100.0f);
              EXPECT_FLOAT_EQ (s.dynamicsCrossover[1], 110.0f);
              EXPECT_FLOAT_EQ (s.dynamicsCrossover[2], 121.0f);
          } },
        { "crossovers at the top", [] (auto& s) { s.imagerCrossover = { 17000, 17500, 18000 }; },
          [] (auto& s) { EXPECT_EQ (s.imagerCrossover, (std::array<float, 3> { 14000, 16000, 18000 })); } },
        { "crossovers all NaN", [] (auto& s) { s.dynamicsCrossover = { qNaN, qNaN, qNaN }; s.imagerCrossover = { qNaN, qNaN, qNaN }; },
          [] (auto& s) {
              // The two crossover sets have different defaults, so the repair has to know which
              // set it is working on.
              EXPECT_EQ (s.dynamicsCrossover, (std::array<float, 3> { 100, 1000, 8000 }));
              EXPECT_EQ (s.imagerCrossover, (std::array<float, 3> { 200, 1500, 8000 }));
          } },
        { "crossovers all equal and low", [] (auto& s) { s.imagerCrossover = { 10, 10, 10 }; },
          [] (auto& s) {
              // The lower bound acts before the spacing: 10 becomes 30, which then yields 33 and
              // 36.3. Spacing first would give 10, 11 and 12.1, and the bound would flatten all
              // three to 30.
              EXPECT_EQ (s.imagerCrossover[0], 30.0f);
              EXPECT_FLOAT_EQ (s.imagerCrossover[1], 33.0f);
              EXPECT_FLOAT_EQ (s.imagerCrossover[2], 36.3f);
          } },
        { "crossovers all equal and high", [] (auto& s) { s.dynamicsCrossover = { 20000, 20000, 20000 }; },
          [] (auto& s) { EXPECT_EQ (s.dynamicsCrossover, (std::array<float, 3> { 14000, 16000, 18000 })); } },
        { "crossover NaN among valid ones", [] (auto& s) { s.imagerCrossover = { 300, qNaN, 9000 }; },
          [] (auto& s) { EXPECT_EQ (s.imagerCrossover, (std::array<float, 3> { 300, 1500, 9000 })); } },
        { "width below and above", [] (auto& s) { s.width = { -1, 3, qNaN, 0.5f }; },
          [] (auto& s) { EXPECT_EQ (s.width, (std::array<float, 4> { 0, 2, 1, 0.5f })); } },
        { "ceiling above 0", [] (auto& s) { s.maximizer.ceiling = 0.5f; }, [] (auto& s) { EXPECT_EQ (s.maximizer.ceiling, 0.0f); } },
        { "dynamics range NaN", [] (auto& s) { s.dynamicsBands[1].range = qNaN; },
          [] (auto& s) { EXPECT_EQ (s.dynamicsBands[1].range, 1.0f); } },
        { "glue ratio below 1", [] (auto& s) { s.glue.ratio = 0.2f; }, [] (auto& s) { EXPECT_EQ (s.glue.ratio, 1.0f); } },
        { "input gain NaN", [] (auto& s) { s.inputGainDb = qNaN; }, [] (auto& s) { EXPECT_EQ (s.inputGainDb, 0.0f); } },
        { "input gain 100", [] (auto& s) { s.inputGainDb = 100.0f; }, [] (auto& s) { EXPECT_EQ (s.inputGainDb, 24.0f); } },
        { "color mix infinite", [] (auto& s) { s.color.mix = posInf; }, [] (auto& s) { EXPECT_EQ (s.color.mix, 0.2f); } },
        { "detector high pass low", [] (auto& s) { s.detectorHP = 1.0f; }, [] (auto& s) { EXPECT_EQ (s.detectorHP, 20.0f); } },
        { "values exactly at bounds stay", [] (auto& s) { s.maximizer.release = 10.0f; s.bass.weight = 6.0f; },
          [] (auto& s) { EXPECT_EQ (s.maximizer.release, 10.0f); EXPECT_EQ (s.bass.weight, 6.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh factory record for each case keeps the damage of one out of the next.
        auto damaged = defaultState();
        c.damage (damaged);
        const auto repaired = sanitize (damaged);
        c.check (repaired);
        // The case's own check looks at the damaged fields; this one catches a repair that upsets
        // the rest of the record.
        expectInvariants (repaired, c.name);
        EXPECT_EQ (sanitize (repaired), repaired);
    }
}

TEST (MasteringSanitizer, NeverAltersFlags)
{
    auto s = defaultState();
    s.globalBypassed = true;
    s.enabled = { false, true, true, false, true, false, false };
    s.locked = { true, false, true, false, true, false, true };
    s.multiband = true;
    s.color.clip = true;
    // Band 0 is off in the factory settings, so finding it on after the repair rules out that the
    // whole band was reset.
    s.eqBands[0].enabled = true;
    // This NaN and the invalid order below force real repairs right beside the flags.
    s.eqBands[0].frequency = qNaN;
    s.order = { 9, 9, 9, 9, 9, 9 };

    const auto repaired = sanitize (s);
    EXPECT_EQ (repaired.globalBypassed, s.globalBypassed);
    EXPECT_EQ (repaired.enabled, s.enabled);
    EXPECT_EQ (repaired.locked, s.locked);
    EXPECT_EQ (repaired.multiband, s.multiband);
    EXPECT_EQ (repaired.color.clip, s.color.clip);
    EXPECT_EQ (repaired.eqBands[0].enabled, true);
}

TEST (MasteringSanitizer, IsIdempotentOnRandomRecords)
{
    // The fixed seed repeats the same records on each run with the same standard library, so a
    // reported record number can be traced.
    std::mt19937_64 rng (0x5EED2201);
    for (int i = 0; i < 10000; ++i)
    {
        const auto once = sanitize (randomRecord (rng));
        const auto twice = sanitize (once);
        // Stops at the first record that fails, which keeps one fault from filling the log up to
        // 10000 times.
        ASSERT_EQ (twice, once) << "record " << i;
        // The full check runs on records 0, 50, 100 and so on, 200 in all.
        if (i % 50 == 0)
            expectInvariants (once, "random record " + std::to_string (i));
    }
}

} // namespace masteringStateTest
