/*
 * Checks three parts of the chord progression code against values written out by hand: the
 * weighted rows of next degrees, the shared list of progression templates, and the voicing that
 * leads one chord into the next. Two small helpers convert between the library's types and plain
 * vectors, so expected values can be written as literals and compared with ==. The last voice
 * leading test joins two of the parts: it walks the degrees of a template and feeds each voicing
 * back in as the previous one for the next chord.
 */
#include "composition/theory/ChordProgressions.h"

#include <gtest/gtest.h>

#include <thread>

namespace chordProgressionsTest
{

using Degrees = std::vector<int>;
using Voicing = std::vector<int>;

namespace
{
// Copies each transition into a (degree, weight) pair, so a whole row can be compared with ==. The
// library's order is kept, and a row with the right entries in another order fails.
std::vector<std::pair<int, float>> rowOf (int degree, bool minor)
{
    std::vector<std::pair<int, float>> row;
    for (const auto& t : orvel::getChordTransitions (degree, minor))
        row.emplace_back (t.degree, t.weight);
    return row;
}

// The name is the same even for one-note and empty chords, because the cases vary only the
// intervals.
orvel::ChordSpec chord (std::vector<int> intervals)
{
    return { "triad", std::move (intervals) };
}
} // namespace

TEST (ChordTransitions, RowsMatchTheTables)
{
    using Row = std::vector<std::pair<int, float>>;
    // Element degree - 1 holds the row for that degree. Weights are compared exactly, so the
    // library must return the table value itself, with no rescaling.
    const Row majorRows[] = {
        { { 4, 0.25f }, { 5, 0.25f }, { 6, 0.2f }, { 2, 0.15f }, { 3, 0.15f } },
        { { 5, 0.4f }, { 7, 0.25f }, { 4, 0.2f }, { 1, 0.15f } },
        { { 6, 0.35f }, { 4, 0.25f }, { 2, 0.2f }, { 1, 0.2f } },
        { { 5, 0.35f }, { 1, 0.25f }, { 2, 0.2f }, { 7, 0.2f } },
        { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.15f }, { 3, 0.15f } },
        { { 2, 0.3f }, { 4, 0.25f }, { 5, 0.25f }, { 1, 0.2f } },
        { { 1, 0.5f }, { 3, 0.25f }, { 6, 0.15f }, { 5, 0.1f } },
    };
    const Row minorRows[] = {
        { { 4, 0.3f }, { 5, 0.25f }, { 6, 0.2f }, { 3, 0.15f }, { 7, 0.1f } },
        { { 5, 0.4f }, { 7, 0.3f }, { 1, 0.2f }, { 4, 0.1f } },
        { { 4, 0.3f }, { 6, 0.3f }, { 1, 0.2f }, { 7, 0.2f } },
        { { 5, 0.35f }, { 1, 0.25f }, { 7, 0.2f }, { 2, 0.2f } },
        { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.2f }, { 7, 0.1f } },
        { { 4, 0.3f }, { 5, 0.25f }, { 2, 0.25f }, { 7, 0.2f } },
        { { 1, 0.4f }, { 3, 0.3f }, { 6, 0.2f }, { 4, 0.1f } },
    };
    for (int degree = 1; degree <= 7; ++degree)
    {
        SCOPED_TRACE (degree);
        EXPECT_EQ (rowOf (degree, false), majorRows[degree - 1]);
        EXPECT_EQ (rowOf (degree, true), minorRows[degree - 1]);
    }

    // Degrees outside 1 to 7 share one row in both modes. The loop takes the nearest misses, 0 and
    // 8, as well as distant values, so a missing check at either end shows up.
    const Row fallback { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } };
    for (int degree : { 0, 8, -1, -100, 1000 })
    {
        SCOPED_TRACE (degree);
        EXPECT_EQ (rowOf (degree, false), fallback);
        EXPECT_EQ (rowOf (degree, true), fallback);
    }
}

TEST (ChordTransitions, EveryRowSumsToOneWithDegreesInRange)
{
    // Running from 0 to 8 holds the fallback row to the same rules as the table rows.
    for (bool minor : { false, true })
        for (int degree = 0; degree <= 8; ++degree)
        {
            float sum = 0.0f;
            for (const auto& t : orvel::getChordTransitions (degree, minor))
            {
                EXPECT_GE (t.degree, 1);
                EXPECT_LE (t.degree, 7);
                EXPECT_GT (t.weight, 0.0f);
                sum += t.weight;
            }
            // Weights such as 0.15f have no exact binary form, so a float sum can miss 1 by a few
            // rounding steps.
            EXPECT_NEAR (sum, 1.0f, 1.0e-5f) << "degree " << degree << (minor ? " minor" : " major");
        }
}

TEST (ProgressionTemplates, HoldTheEightTemplatesInOrder)
{
    const std::pair<const char*, Degrees> expected[] = {
        { "I-IV-V-I", { 1, 4, 5, 1 } },
        { "I-V-vi-IV", { 1, 5, 6, 4 } },
        { "ii-V-I", { 2, 5, 1, 1 } },
        { "12-bar Blues", { 1, 1, 1, 1, 4, 4, 1, 1, 5, 4, 1, 5 } },
        { "Andalusian", { 6, 5, 4, 3 } },
        { "I-vi-IV-V", { 1, 6, 4, 5 } },
        { "vi-IV-I-V", { 6, 4, 1, 5 } },
        { "I-IV-vi-V", { 1, 4, 6, 5 } },
    };
    const auto& templates = orvel::getProgressionTemplates();
    // Stops here on a wrong count, since the loop runs to templates.size() and would otherwise
    // read past the end of expected.
    ASSERT_EQ (templates.size(), std::size (expected));
    for (size_t i = 0; i < templates.size(); ++i)
    {
        EXPECT_EQ (templates[i].name, expected[i].first);
        EXPECT_EQ (templates[i].degrees, expected[i].second);
        // Comparing addresses shows that the lookup returns a reference into the shared list and
        // not to a copy.
        EXPECT_EQ (&orvel::getProgressionTemplate ((int) i), &templates[i]);
    }
}

TEST (ProgressionTemplates, OutOfRangeIndexGivesTheFirst)
{
    EXPECT_EQ (orvel::getProgressionTemplate (3).name, "12-bar Blues");
    EXPECT_EQ (orvel::getProgressionTemplate (3).degrees.size(), 12u);
    for (int index : { -1, 8, 100, std::numeric_limits<int>::min() })
        EXPECT_EQ (orvel::getProgressionTemplate (index).name, "I-IV-V-I") << index;
}

TEST (ProgressionTemplates, ConcurrentFirstUseBuildsOneList)
{
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them. Joining makes those writes visible to the loop that reads them.
    std::vector<const orvel::ProgressionTemplate*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &orvel::getProgressionTemplate (4); });
    for (auto& t : threads)
        t.join();
    for (auto* t : seen)
        EXPECT_EQ (t, &orvel::getProgressionTemplates()[4]);
}

TEST (VoiceLeading, WithoutPreviousVoicingFitsTheRangeInIntervalOrder)
{
    struct Case
    {
        const char* what;
        int root;
        std::vector<int> intervals;
        int lowest, highest;
        Voicing expected;
    };
    // Each tone moves by octaves on its own, and the result keeps interval order. Root 48 gives
    // 48, 52 and 55: the first two rise to 60 and 64, the third is already inside. Root 120 comes
    // down through 84 to 72, the first octave not above 78. In the narrow range neither 61 nor 73
    // lies within 64 to 66, and 61 is expected.
    const Case cases[] = {
        { "raised into the range, unsorted", 48, { 0, 4, 7 }, 55, 78, { 60, 64, 55 } },
        { "lowered into the range", 80, { 0 }, 55, 78, { 68 } },
        { "far below is raised by octaves", 0, { 0 }, 55, 78, { 60 } },
        { "far above is lowered", 120, { 0, 7 }, 55, 78, { 72, 67 } },
        { "already inside stays", 60, { 0, 3, 7 }, 55, 78, { 60, 63, 67 } },
        { "highest note itself", 78, { 0 }, 55, 78, { 78 } },
        { "narrow range can leave a tone below it", 61, { 0 }, 64, 66, { 61 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (orvel::voiceLeadChord ({}, c.root, chord (c.intervals), c.lowest, c.highest), c.expected);
    }
}

TEST (VoiceLeading, WithPreviousVoicingMovesEachToneLeast)
{
    struct Case
    {
        const char* what;
        Voicing previous;
        int root;
        std::vector<int> intervals;
        int lowest, highest;
        Voicing expected;
    };
    const Case cases[] = {
        { "I to IV", { 60, 64, 67 }, 53, { 0, 4, 7 }, 55, 78, { 60, 65, 69 } },
        { "only one candidate in range", { 60 }, 60, { 0 }, 40, 50, { 48 } },
        { "no candidate in range keeps the tone", { 60 }, 60, { 0 }, 61, 62, { 60 } },
        { "equal scores take the lower candidate", { 66 }, 60, { 0 }, 0, 127, { 60 } },
        { "sorted result", { 72, 76 }, 55, { 0, 4 }, 40, 90, { 71, 79 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (orvel::voiceLeadChord (c.previous, c.root, chord (c.intervals), c.lowest, c.highest), c.expected);
    }
}

TEST (VoiceLeading, EmptyChordGivesEmptyVoicing)
{
    EXPECT_TRUE (orvel::voiceLeadChord ({}, 60, chord ({}), 0, 127).empty());
    EXPECT_TRUE (orvel::voiceLeadChord ({ 60, 64, 67 }, 60, chord ({}), 0, 127).empty());
}

TEST (VoiceLeading, KeepsPitchClassesAndStaysCloseAcrossAProgression)
{
    // Walking a template with voice leading keeps every chord's pitch classes, stays inside the range,
    // and never moves a voice further than a fifth from the previous chord.
    const int majorScale[] = { 0, 2, 4, 5, 7, 9, 11 };
    Voicing previous;
    for (int degree : orvel::getProgressionTemplate (1).degrees)
    {
        const int root = 48 + majorScale[degree - 1];
        // The same major shape sits on each degree, so degree 6 gives 57, 61, 64 before voicing.
        // The range 55 to 79 offers at least two octaves of each pitch class to choose from.
        const auto triad = chord ({ 0, 4, 7 });
        const auto voicing = orvel::voiceLeadChord (previous, root, triad, 55, 79);
        ASSERT_EQ (voicing.size(), 3u);
        std::vector<int> classes, expectedClasses;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GE (voicing[(size_t) i], 55);
            EXPECT_LE (voicing[(size_t) i], 79);
            classes.push_back (voicing[(size_t) i] % 12);
            expectedClasses.push_back ((root + triad.intervals[(size_t) i]) % 12);
        }
        std::sort (classes.begin(), classes.end());
        std::sort (expectedClasses.begin(), expectedClasses.end());
        EXPECT_EQ (classes, expectedClasses);

        if (! previous.empty())
            for (int note : voicing)
            {
                // Distance is taken to the closest previous note, not the one at the same index,
                // because a sorted voicing does not keep voices in fixed places. 999 exceeds any
                // distance possible here.
                int nearest = 999;
                for (int p : previous)
                    nearest = std::min (nearest, std::abs (note - p));
                EXPECT_LE (nearest, 7);
            }
        previous = voicing;
    }
}

} // namespace chordProgressionsTest
