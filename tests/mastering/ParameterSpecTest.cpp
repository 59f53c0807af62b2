/*
 * Checks the table of mastering parameters: which row sits at which number, and how values pass
 * through a row's setter and getter and through sanitize. The tests write to a MasteringState
 * through a row's setter, read it back through the getter, and compare either that value or the
 * whole record. Setters may store values outside a row's range; sanitize brings them back in, so
 * several tests look at both stages. Rows are addressed by index, so inserting or moving one
 * shifts the expected numbers.
 */
#include "mastering/ParameterSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>

namespace parameterSpecTest
{

using namespace orvel::mastering;

namespace
{
constexpr float qNaN = std::numeric_limits<float>::quiet_NaN();

// A sanitised record with every continuous row at a different, distinctive value.
MasteringState distinctState()
{
    MasteringState s;
    const auto& rows = sharedParameterSpecs();
    // 53 and 97 share no factor, so (r * 53) % 97 repeats only after 97 rows, and the value stays
    // between 5 and 95 percent of the range. Row 1 (-60 to 24 dB) gets 0.05 + 0.9 * 53 / 97, about
    // 0.54 of its range, or -14.5 dB. Discrete rows keep their defaults.
    for (size_t r = 0; r < rows.size(); ++r)
        if (! rows[r].discrete)
            rows[r].setter (s, rows[r].minimum + (rows[r].maximum - rows[r].minimum) * (0.05f + 0.9f * float ((r * 53) % 97) / 97.0f));
    return sanitize (s);
}
} // namespace

TEST (MasteringParameters, RowsAtTheirNumbers)
{
    const auto rows = parameterSpecs();
    // Has to stop the test on failure, because the loop below indexes rows up to 151.
    ASSERT_EQ (rows.size(), 152u);

    struct Expected
    {
        size_t row;
        const char* id;
        const char* label;
        const char* unit;
        float minimum, maximum;
        bool discrete;
    };
    // A sample of rows that pins the layout of the repeated groups. The EQ bands take ten rows
    // each, so eq.0.frequency at 9 puts eq.7.frequency at 9 + 7 * 10 = 79.
    const Expected expected[] = {
        { 0, "enabled", "Mastering", "", 0, 1, true },
        { 1, "inputGainDb", "Input gain", "dB", -60, 24, false },
        { 2, "eq.enabled", "EQ enabled", "", 0, 1, true },
        { 8, "maximizer.enabled", "Maximizer enabled", "", 0, 1, true },
        { 9, "eq.0.frequency", "EQ 1 frequency", "Hz", 20, 20000, false },
        { 11, "eq.0.q", "EQ 1 Q", "", 0.1f, 12, false },
        { 12, "eq.0.dynamicRangeDb", "EQ 1 dynamic range", "dB", -18, 18, false },
        { 17, "eq.0.type", "EQ 1 filter type", "", 0, 4, true },
        { 79, "eq.7.frequency", "EQ 8 frequency", "Hz", 20, 20000, false },
        { 88, "eq.7.channel", "EQ 8 channel", "", 0, 2, true },
        { 89, "clean.amount", "Clean amount", "", 0, 1, false },
        { 90, "clean.maxCutDb", "Clean maximum cut", "dB", 0, 12, false },
        { 96, "bass.harmonics", "Bass harmonics", "", 0, 1, false },
        { 97, "dynamics.multiband", "Multiband dynamics", "", 0, 1, true },
        { 98, "glue.thresholdDb", "Glue threshold", "dB", -60, 0, false },
        { 104, "glue.rangeDb", "Glue range", "dB", 0, 36, false },
        { 105, "dynamics.0.thresholdDb", "Dynamics 1 threshold", "dB", -60, 0, false },
        { 132, "dynamics.3.rangeDb", "Dynamics 4 range", "dB", 0, 36, false },
        { 133, "dynamics.crossover.0", "Dynamics crossover 1", "Hz", 30, 18000, false },
        { 134, "imager.crossover.0", "Imager crossover 1", "Hz", 30, 18000, false },
        { 138, "imager.crossover.2", "Imager crossover 3", "Hz", 30, 18000, false },
        { 142, "imager.width.3", "Width 4", "", 0, 2, false },
        { 143, "dynamics.detectorHighPassHz", "Detector high pass", "Hz", 20, 500, false },
        { 147, "color.clipEnabled", "Clip enabled", "", 0, 1, true },
        { 149, "maximizer.ceilingDb", "True peak ceiling", "dB", -12, 0, false },
        { 151, "maximizer.stereoLink", "Stereo link", "", 0, 1, false },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.row);
        const auto& row = rows[e.row];
        EXPECT_EQ (row.id, e.id);
        EXPECT_EQ (row.label, e.label);
        EXPECT_EQ (row.unit, e.unit);
        EXPECT_EQ (row.minimum, e.minimum);
        EXPECT_EQ (row.maximum, e.maximum);
        EXPECT_EQ (row.discrete, e.discrete);
    }

    std::set<std::string> ids;
    for (const auto& row : rows)
    {
        EXPECT_TRUE (ids.insert (row.id).second) << "duplicate id " << row.id;
        EXPECT_LT (row.minimum, row.maximum) << row.id;
        EXPECT_TRUE (row.getter && row.setter) << row.id;
    }
}

TEST (MasteringParameters, EachSetterWritesItsOwnFieldOnly)
{
    const auto& rows = sharedParameterSpecs();
    const auto base = distinctState();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto changed = base;
        const float before = rows[r].getter (base);
        // The new value has to differ from the old one, or a setter that does nothing would pass:
        // switches flip, and continuous rows move by 0.125. The result may exceed the maximum,
        // which is fine because sanitize isn't called here.
        const float value = rows[r].discrete ? (before >= 0.5f ? 0.0f : 1.0f) : before + 0.125f;
        rows[r].setter (changed, value);
        EXPECT_EQ (rows[r].getter (changed), value) << rows[r].id;
        for (size_t other = 0; other < rows.size(); ++other)
        {
            if (other == r)
                continue;
            // Two rows wired to the same field show up here, as setting one would move the other.
            EXPECT_EQ (rows[other].getter (changed), rows[other].getter (base)) << rows[r].id << " moved " << rows[other].id;
        }
    }
}

TEST (MasteringParameters, GetterThenSetterIsTheIdentity)
{
    const auto& rows = sharedParameterSpecs();
    // The fixed seed makes a failing record come back on the next run.
    std::mt19937_64 rng (22);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    std::vector<MasteringState> records { defaultState(), MasteringState {}, distinctState() };
    for (int i = 0; i < 200; ++i)
    {
        MasteringState s;
        // Discrete rows get fractions as well and rely on their setters and sanitize to turn them
        // into valid choices.
        for (const auto& row : rows)
            row.setter (s, row.minimum + (row.maximum - row.minimum) * unit (rng));
        s.globalBypassed = unit (rng) < 0.5f;
        records.push_back (sanitize (s));
    }

    for (const auto& record : records)
        for (const auto& row : rows)
        {
            auto copy = record;
            row.setter (copy, row.getter (record));
            // Compares the whole record, so a setter that disturbs anything besides its own field
            // fails too.
            ASSERT_EQ (copy, record) << row.id;
        }
}

TEST (MasteringParameters, ValueMapping)
{
    const auto& rows = sharedParameterSpecs();
    struct Case
    {
        size_t row;
        float value;
        float storedBefore; // getter straight after the setter
        float afterSanitize;
    };
    // Switches turn on from 0.5 upwards. Choice rows round halves to the even number, so 2.5 gives
    // 2 and 3.5 gives 4. NaN and huge values are stored as -1 in row 17, and sanitize replaces any
    // choice out of range there with 2, not with the nearest end: 7 becomes 2, not 4. Continuous
    // rows keep what they are given until sanitize clamps it, as with 100 dB to 24 dB.
    const Case cases[] = {
        { 0, 0.49f, 0.0f, 0.0f },  { 0, 0.5f, 1.0f, 1.0f },   { 0, qNaN, 1.0f, 1.0f },
        { 16, 0.5f, 1.0f, 1.0f },  { 16, 0.49f, 0.0f, 0.0f }, { 16, qNaN, 0.0f, 0.0f },
        { 17, 2.5f, 2.0f, 2.0f },  { 17, 3.5f, 4.0f, 4.0f },  { 17, 7.0f, 7.0f, 2.0f },
        { 17, -0.4f, 0.0f, 0.0f }, { 17, qNaN, -1.0f, 2.0f },  { 17, 3.0e38f, -1.0f, 2.0f },
        { 18, 1.5f, 2.0f, 2.0f },  { 18, 0.5f, 0.0f, 0.0f },  { 18, -3.0f, -3.0f, 0.0f },
        { 1, 100.0f, 100.0f, 24.0f }, { 1, -1000.0f, -1000.0f, -60.0f },
        { 147, 0.7f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (rows[c.row].id + " <- " + std::to_string (c.value));
        auto s = defaultState();
        rows[c.row].setter (s, c.value);
        EXPECT_EQ (rows[c.row].getter (s), c.storedBefore);
        EXPECT_EQ (rows[c.row].getter (sanitize (s)), c.afterSanitize);
    }
}

TEST (MasteringParameters, SanitiserHoldsEveryRowInsideItsRange)
{
    const auto& rows = sharedParameterSpecs();
    for (const auto& row : rows)
        for (float value : { row.minimum - 1000.0f, row.maximum + 1000.0f })
        {
            auto s = defaultState();
            row.setter (s, value);
            // Only the range is checked, not the nearest limit, because choice rows don't clamp.
            const float repaired = row.getter (sanitize (s));
            EXPECT_GE (repaired, row.minimum) << row.id;
            EXPECT_LE (repaired, row.maximum) << row.id;
        }
}

TEST (MasteringParameters, SharedTableIsBuiltOnceUnderConcurrentFirstUse)
{
    std::vector<const std::vector<ParameterSpec>*> seen (8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector that is already at full size, so the writes
    // need no lock. t is captured by value because the loop goes on changing it.
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&seen, t] { seen[t] = &sharedParameterSpecs(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto* table : seen)
    {
        EXPECT_EQ (table, seen[0]);
        EXPECT_EQ (table->size(), 152u);
    }
}

} // namespace parameterSpecTest
