/*
 * Checks which timed events a parsed pattern yields for one cycle. Text becomes a tree through
 * parseOrFail, then queryEvents takes the cycle index, the beats per cycle and a span in absolute
 * beats, and the results are compared in the order they come back. An event belongs to the span it
 * begins in, and a note's length is its step times the default gate of 0.9. valueAt reads the same
 * kind of tree as a curve, and the last tests cover unusable, capped and extreme input.
 */
#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternQuery.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel::test::patternQueryTest
{

namespace mn = mininotation;

// The ASSERT macros need a void return type, so this function records a failed parse and hands
// back a default node, a rest, in place of null. Callers can then dereference the result at once.
mn::PatternNode::Ptr parseOrFail (const char* text)
{
    auto result = mn::parsePattern (text);
    EXPECT_TRUE (result.succeeded()) << text << ": " << result.error;
    return result.root != nullptr ? result.root : std::make_shared<mn::PatternNode>();
}

struct Expected
{
    double begin;
    double duration;
    int note;
};

/** The events of one cycle as (begin, duration, note), in the order the engine gives them. */
void expectEvents (const char* text, int cycle, double from, double to, std::vector<Expected> expected)
{
    SCOPED_TRACE (::testing::Message() << text << " cycle " << cycle);
    const auto events = mn::queryEvents (*parseOrFail (text), cycle, 4.0, from, to);
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_NEAR (events[i].begin, expected[i].begin, 1e-4) << "event " << i;
        EXPECT_NEAR (events[i].duration, expected[i].duration, 1e-4) << "event " << i;
        EXPECT_EQ (events[i].note, expected[i].note) << "event " << i;
    }
}

constexpr int c4 = 72, d4 = 74, e4 = 76, f4 = 77, g4 = 79, b4 = 83;

TEST (PatternQuery, SequencesRepetitionsAndEuclidPlaceTheirSteps)
{
    expectEvents ("c4 e4 g4", 0, 0, 4, { { 0, 1.2, c4 }, { 4.0 / 3, 1.2, e4 }, { 8.0 / 3, 1.2, g4 } });
    // Three pulses in eight fall on steps 0, 3 and 6. Turned back by 2 they land on 6, 1 and 4,
    // which at half a beat a step gives beats 3, 0.5 and 2.
    expectEvents ("c4(3,8,2)", 0, 0, 4, { { 0.5, 0.45, c4 }, { 2, 0.45, c4 }, { 3, 0.45, c4 } });
    expectEvents ("c4*3", 0, 1, 3, { { 4.0 / 3, 1.2, c4 }, { 8.0 / 3, 1.2, c4 } });
    expectEvents ("off 0.25 c4", 0, 0, 4, { { 0, 3.6, c4 }, { 1, 3.6, c4 } });
    expectEvents ("c4 [e4 g4]@2", 0, 0, 4, { { 0, 1.2, c4 }, { 4.0 / 3, 1.2, e4 }, { 8.0 / 3, 1.2, g4 } });
    // The factor is read where it applies: 1 in the first half, giving one note, and 4 in the
    // second half, giving the notes at beats 2 and 3.
    expectEvents ("c4*[1 4]", 0, 0, 4, { { 0, 3.6, c4 }, { 2, 0.9, c4 }, { 3, 0.9, c4 } });
    // Absolute beats: cycle 2 starts at beat 8.
    expectEvents ("c4 e4", 2, 8, 12, { { 8, 1.8, c4 }, { 10, 1.8, e4 } });
}

TEST (PatternQuery, SlowPatternsContinueAcrossCycles)
{
    // Stretched over two cycles, the step is 8 beats and the note 7.2. It is given once, in the
    // cycle it begins in, so cycle 1 is empty.
    expectEvents ("c4/2", 0, 0, 4, { { 0, 7.2, c4 } });
    expectEvents ("c4/2", 1, 4, 8, {});
    expectEvents ("c4/2", 2, 8, 12, { { 8, 7.2, c4 } });
    // A weight of 3 holds c4 for three cycles: 12 beats times 0.9 is 10.8.
    expectEvents ("<c4@3 e4>", 0, 0, 4, { { 0, 10.8, c4 } });
    expectEvents ("<c4@3 e4>", 1, 4, 8, {});
    expectEvents ("<c4@3 e4>", 2, 8, 12, {});
    expectEvents ("<c4@3 e4>", 3, 12, 16, { { 12, 3.6, e4 } });
    expectEvents ("<c4 e4>", 0, 0, 4, { { 0, 3.6, c4 } });
    // Cycle -1 has to wrap to the last child; the % operator alone would give the index -1.
    expectEvents ("<c4 e4>", -1, -4, 0, { { -4, 3.6, e4 } });
}

TEST (PatternQuery, RevReflectsInTheChildsOrder)
{
    // A step is mirrored as a whole: c4 fills beats 0 to 4/3, so it begins at 4 - 4/3 = 8/3. The
    // list is not sorted by time afterwards.
    expectEvents ("rev [c4 e4 g4]", 0, 0, 4, { { 8.0 / 3, 1.2, c4 }, { 4.0 / 3, 1.2, e4 }, { 0, 1.2, g4 } });
    // A part of the cycle gives the reflected events that begin in it.
    expectEvents ("rev [c4 e4 g4 b4]", 0, 0, 1, { { 0, 0.9, b4 } });
    expectEvents ("rev [c4 e4 g4 b4]", 1, 6.5, 8, { { 7, 0.9, c4 } });
}

TEST (PatternQuery, PolymeterLayersStepAtTheCommonRate)
{
    const auto pairs = [] (int cycle)
    {
        std::vector<std::pair<int, int>> result;
        const auto events = mn::queryEvents (*parseOrFail ("{c4 e4 g4, d4 f4}%4"), cycle, 4.0, cycle * 4.0, cycle * 4.0 + 4.0);
        // Relies on the events of the two layers alternating in the list. Adding to i rather than
        // subtracting from size() keeps an empty list from wrapping around.
        for (size_t i = 0; i + 1 < events.size(); i += 2)
        {
            EXPECT_DOUBLE_EQ (events[i].begin, events[i + 1].begin);
            result.emplace_back (events[i].note, events[i + 1].note);
        }
        EXPECT_EQ (events.size(), 8u);
        return result;
    };
    EXPECT_EQ (pairs (0), (std::vector<std::pair<int, int>> { { c4, d4 }, { e4, f4 }, { g4, d4 }, { c4, f4 } }));
    // The layers carry on across cycles. After 4 steps the three-note layer resumes at 4 mod 3 =
    // 1, which is e4, while 4 mod 2 = 0 starts the other layer on d4 again.
    EXPECT_EQ (pairs (1), (std::vector<std::pair<int, int>> { { e4, d4 }, { g4, f4 }, { c4, d4 }, { e4, f4 } }));
}

TEST (PatternQuery, SeededRandomnessFollowsTheCycle)
{
    // Pins the generator itself, since the notes expected below depend on its exact draws. 0.5769
    // is below 0.6, in line with c4?0.6 keeping its note.
    EXPECT_NEAR (mn::patternRandom (0, 0), 0.5769f, 1e-6f);
    EXPECT_TRUE (mn::queryEvents (*parseOrFail ("c4?"), 0, 4.0, 0, 4).empty());
    EXPECT_EQ (mn::queryEvents (*parseOrFail ("c4?0.6"), 0, 4.0, 0, 4).size(), 1u);

    const auto choice = parseOrFail ("c4|e4|g4");
    const int expected[] { c4, c4, e4, e4, c4, g4 };
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        const auto events = mn::queryEvents (*choice, cycle, 4.0, cycle * 4.0, cycle * 4.0 + 4.0);
        ASSERT_EQ (events.size(), 1u) << cycle;
        EXPECT_EQ (events[0].note, expected[cycle]) << "cycle " << cycle;
    }

    // The same cycle always gives the same result.
    const auto degraded = parseOrFail ("[c4 e4 g4 b4]*4?");
    const auto first = mn::queryEvents (*degraded, 7, 4.0, 28, 32);
    const auto second = mn::queryEvents (*degraded, 7, 4.0, 28, 32);
    ASSERT_EQ (first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ (first[i].begin, second[i].begin);
}

TEST (PatternQuery, SignalsReadTheirShapes)
{
    const auto events = mn::queryEvents (*parseOrFail ("[sine sine]"), 0, 4.0, 0, 4);
    ASSERT_EQ (events.size(), 2u);
    for (const auto& event : events)
    {
        EXPECT_EQ (event.note, 63);
        EXPECT_FLOAT_EQ (event.velocity, 0.5f);
        EXPECT_NEAR (event.duration, 1.8, 1e-9);
    }
    struct Row { unsigned shape; double phase; float value; };
    // Shape 4 gives different values at phases 0 and 1/16, and the first equals the draw pinned in
    // the test above. A number without a shape, such as 9, reads as 0.
    const Row rows[] { { 0, 0.25, 1.0f }, { 1, 0.3, 0.3f }, { 2, 0.4, 1.0f }, { 2, 0.6, 0.0f },
                       { 3, 0.25, 0.5f }, { 3, 0.75, 0.5f }, { 4, 0.0, 0.5769f }, { 4, 1.0 / 16, 0.6394f },
                       { 9, 0.5, 0.0f } };
    for (const auto& row : rows)
        EXPECT_NEAR (mn::signalValue (row.shape, 0, row.phase), row.value, 1e-5f) << row.shape << " at " << row.phase;
}

TEST (PatternQuery, ValueAtReadsTheTreeAsAContinuousValue)
{
    struct Row { const char* text; double position; float value; };
    // One beat per cycle makes the position a fraction of the cycle: 0.5 lies in the middle third
    // of 0 64 127, and 64 reads as 64/127. A position may pass the end of the given cycle, so 1.5
    // in cycle 0 reaches the second half of the slowed pattern.
    const Row rows[] { { "0 64 127", 0.5, 64.0f / 127.0f }, { "0.25 0.75", 0.1, 0.25f }, { "sine", 0.25, 1.0f },
                       { "[0 127]*2", 0.3, 1.0f }, { "slow 2 [0 127]", 0.5, 0.0f }, { "slow 2 [0 127]", 1.5, 1.0f } };
    for (const auto& row : rows)
        EXPECT_NEAR (mn::valueAt (*parseOrFail (row.text), 0, 1.0, row.position), row.value, 1e-5f)
            << row.text << " at " << row.position;
    EXPECT_NEAR (mn::valueAt (*parseOrFail ("0 64 127"), 0, 1.0, 0.5), 0.50394f, 1e-5f);
}

TEST (PatternQuery, DegenerateInputYieldsNothing)
{
    const auto tree = parseOrFail ("c4 e4");
    EXPECT_TRUE (mn::queryEvents (*tree, 0, 0.0, 0, 4).empty());
    EXPECT_TRUE (mn::queryEvents (*tree, 0, -1.0, 0, 4).empty());
    // NaN fails every ordered comparison, so a check for zero or less would not be enough to catch
    // it.
    EXPECT_TRUE (mn::queryEvents (*tree, 0, std::numeric_limits<double>::quiet_NaN(), 0, 4).empty());
    EXPECT_TRUE (mn::queryEvents (*tree, 0, 4.0, std::numeric_limits<double>::quiet_NaN(), 4).empty());
    EXPECT_EQ (mn::valueAt (*tree, 0, 0.0, 0.5), 0.0f);
    EXPECT_EQ (mn::valueAt (*parseOrFail ("~"), 0, 1.0, 0.5), 0.0f);

    // A Struct with one child, an Every without a period.
    mn::PatternNode single;
    single.kind = mn::Struct;
    single.children.push_back (mn::createNote (60, 0.8f));
    EXPECT_TRUE (mn::queryEvents (single, 0, 4.0, 0, 4).empty());
    const auto every = mn::createEvery (mn::createNote (60, 0.8f), 0, "rev");
    EXPECT_TRUE (mn::queryEvents (*every, 0, 4.0, 0, 4).empty());
}

TEST (PatternQuery, OneQueryStopsAtTheEventCap)
{
    bool overflowed = false;
    const auto events = mn::queryEvents (*parseOrFail ("[[c4*64]*64]*64"), 0, 4.0, 0, 4, &overflowed);
    EXPECT_TRUE (overflowed);
    EXPECT_EQ ((int) events.size(), mn::maxEventsPerQuery);
    // The kept events are the first of the cycle, in time order.
    EXPECT_DOUBLE_EQ (events.front().begin, 0.0);
    // 64 x 64 x 64 = 262144 notes lie 4/262144 beats apart, so the last of the first n notes
    // begins after n - 1 spacings, just under this bound.
    EXPECT_LT (events.back().begin, 4.0 * mn::maxEventsPerQuery / 262144.0);

    // A short span of the same tree stays below the cap and is not flagged.
    const auto few = mn::queryEvents (*parseOrFail ("[[c4*64]*64]*64"), 0, 4.0, 0, 0.001, &overflowed);
    EXPECT_FALSE (overflowed);
    EXPECT_EQ (few.size(), 66u);

    mn::queryEvents (*parseOrFail ("c4 e4 g4"), 0, 4.0, 0, 4, &overflowed);
    EXPECT_FALSE (overflowed);
}

TEST (PatternQuery, HugeFactorsAndCycleIndicesStayBounded)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    constexpr int intMin = std::numeric_limits<int>::min();
    const char* texts[] { "c4*1000000000", "c4/1000000000", "c4*999999999.5", "c4(999999999,1000000000,7)",
                          "c4(3,8,-1000000000)", "{c4 e4}%1000000000", "<c4 e4 g4>", "c4?", "c4|e4",
                          "fast 1000000000 [c4 e4]", "[c4 e4]@1000000000 g4", "c4*<2 1000000000>",
                          "c4(<3 1000000000>,8)", "{c4 e4, d4}%<4 1000000000>" };
    for (const auto* text : texts)
    {
        const auto tree = parseOrFail (text);
        // Even and odd indices differ: c4*<2 1000000000> takes 2 in cycle 0 and the huge factor in
        // cycle 3. At the int limits, adding 1 or negating the index in int would overflow.
        for (const int cycle : { 0, 3, intMax, intMin, intMax - 1 })
        {
            bool overflowed = false;
            const auto from = (double) cycle * 4.0;
            const auto events = mn::queryEvents (*tree, cycle, 4.0, from, from + 4.0, &overflowed);
            EXPECT_LE ((int) events.size(), mn::maxEventsPerQuery) << text << " cycle " << cycle;
            for (const auto& event : events)
                EXPECT_TRUE (std::isfinite (event.begin) && std::isfinite (event.duration)) << text;
            const auto value = mn::valueAt (*tree, cycle, 4.0, from + 1.0);
            EXPECT_TRUE (std::isfinite (value)) << text;
        }
    }
}

} // namespace orvel::test::patternQueryTest
