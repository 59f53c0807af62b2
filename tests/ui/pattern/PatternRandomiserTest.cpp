// The random phrase of the Pattern editor's Randomize button: key, degrees, grid, lengths and
// accents over many seeds, the button's edit, and the refill against a ticking clock.

#include "composition/sources/PatternTestSupport.h"
#include "composition/theory/ScaleLibrary.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/pattern/PatternRandomiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace orvel::test::patternRandomiserTest
{

// The leading true makes makePhrase use this root and scale. A default Key, as passed further
// down, leaves the choice to the weighted table.
PatternRandomiser::Key keyOf (int root, const juce::String& scale)
{
    return { true, root, scale };
}

/** The step the phrase uses: the first draw of a generator with the same seed decides it. */
double stepForSeed (std::uint64_t seed)
{
    // A separate generator, so the probe doesn't advance the one the test later hands to
    // makePhrase.
    std::mt19937_64 probe (seed);
    // The top 53 bits of the draw, scaled by 2^-53, give a value from 0 up to but not including 1.
    // A draw of 2^63 becomes exactly 0.5 and so picks the step 0.25. This must stay in line with
    // how makePhrase uses its first draw, or the grid checks below measure against the wrong step.
    return (double) (probe() >> 11) * (1.0 / 9007199254740992.0) < 0.5 ? 0.5 : 0.25;
}

TEST (PatternRandomiser, MasterKeyNotesStayInTheKeyAndItsFourOctaves)
{
    struct Case { int root; const char* scale; };
    for (const auto& c : { Case { 2, "Dorian" }, Case { 9, "Pentatonic Minor" }, Case { 0, "Major" }, Case { 11, "Blues" } })
    {
        const auto& intervals = getScaleIntervals (c.scale);
        // The highest allowed pitch is this interval above the top octave's root: for root 0 and a
        // largest interval of 11, the range is 48 to 95.
        const int largest = *std::max_element (intervals.begin(), intervals.end());
        std::set<int> pitchClasses;
        for (std::uint64_t seed = 1; seed <= 200; ++seed)
        {
            std::mt19937_64 random (seed);
            for (const auto& n : PatternRandomiser::makePhrase (keyOf (c.root, c.scale), 8.0, random))
            {
                EXPECT_GE (getScaleDegree (intervals, n.pitch, c.root), 0) << c.scale << " pitch " << n.pitch;
                EXPECT_GE (n.pitch, 48 + c.root) << c.scale;
                EXPECT_LE (n.pitch, 84 + c.root + largest) << c.scale;
                pitchClasses.insert (n.pitch % 12);
            }
        }
        // Pitches outside the key already fail above, so equal sizes mean that no degree is
        // missing.
        EXPECT_EQ (pitchClasses.size(), intervals.size()) << c.scale << ": every degree turns up over 200 phrases";
    }
}

TEST (PatternRandomiser, AFiveNoteScaleNeverReachesDegreesFiveAndSix)
{
    // Degree 5 of a five-note scale would continue one octave up: root + 96 at the top octave.
    const auto& intervals = getScaleIntervals ("Pentatonic Minor");
    // Stops here if the scale has another size, since the bound below reads intervals[4].
    ASSERT_EQ (intervals.size(), 5u);
    for (std::uint64_t seed = 1; seed <= 400; ++seed)
    {
        std::mt19937_64 random (seed);
        for (const auto& n : PatternRandomiser::makePhrase (keyOf (0, "Pentatonic Minor"), 16.0, random))
            ASSERT_LE (n.pitch, 84 + intervals[4]) << "seed " << seed;
    }
}

TEST (PatternRandomiser, NotesSitOnTheGridAndEndWithinTheState)
{
    // 3.3 is no multiple of either step, and 0.25 is shorter than the longer one.
    for (double length : { 4.0, 16.0, 3.3, 0.25 })
    {
        for (std::uint64_t seed = 1; seed <= 100; ++seed)
        {
            const double step = stepForSeed (seed);
            std::mt19937_64 random (seed);
            const auto notes = PatternRandomiser::makePhrase (keyOf (4, "Minor"), length, random);
            // An upper bound only, as steps may stay silent: length 3.3 has room for 6 notes at
            // step 0.5 and 13 at step 0.25.
            EXPECT_LE ((int) notes.size(), (int) (length / step)) << length;
            for (size_t i = 0; i < notes.size(); ++i)
            {
                const auto& n = notes[i];
                // An exact comparison works because multiples of 0.5 and 0.25 have no rounding
                // error in a double.
                EXPECT_DOUBLE_EQ (std::fmod (n.start, step), 0.0) << "length " << length << " seed " << seed;
                EXPECT_GE (n.duration, step / 4.0 - 1e-12);
                // The limit is the room left in the state, but not below the minimum duration: a
                // start at 3.25 in a state of 3.3 leaves 0.05, less than the 0.0625 that step 0.25
                // demands.
                EXPECT_LE (n.duration, std::max (length - n.start, step / 4.0) + 1e-12);
                EXPECT_EQ (n.channel, 1);
                EXPECT_EQ (n.pressure, 0.0f);
                // Strictly rising starts also rule out two notes on one step.
                if (i > 0)
                {
                    EXPECT_GT (n.start, notes[i - 1].start);
                }
            }
            if (length == 0.25 && step == 0.5)
            {
                EXPECT_TRUE (notes.empty()) << "a state shorter than one step gets no notes";
            }
        }
    }
}

TEST (PatternRandomiser, WholeBeatsAreAccented)
{
    int onBeat = 0, offBeat = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed)
    {
        std::mt19937_64 random (seed);
        for (const auto& n : PatternRandomiser::makePhrase (keyOf (7, "Mixolydian"), 8.0, random))
        {
            if (n.start == std::floor (n.start))
            {
                // The two velocity ranges overlap between 0.72 and 0.93, so the test checks each
                // note against the range for its position instead of comparing loudness.
                EXPECT_GE (n.velocity, 0.72f - 1e-6f) << n.start;
                EXPECT_LE (n.velocity, 1.0f);
                ++onBeat;
            }
            else
            {
                EXPECT_LE (n.velocity, 0.93f + 1e-6f) << n.start;
                EXPECT_GE (n.velocity, 0.57f - 1e-6f);
                ++offBeat;
            }
        }
    }
    // Guards against passing with hardly any notes checked in one of the branches.
    EXPECT_GT (onBeat, 100);
    EXPECT_GT (offBeat, 100);
}

TEST (PatternRandomiser, WithoutAKeyTheScaleComesFromTheWeightedTable)
{
    // Each phrase fits one of the table's scales at some root; a long state shows enough notes.
    const juce::StringArray table { "Minor", "Pentatonic Minor", "Dorian", "Blues", "Major", "Phrygian", "Mixolydian" };
    for (std::uint64_t seed = 1; seed <= 50; ++seed)
    {
        std::mt19937_64 random (seed);
        const auto notes = PatternRandomiser::makePhrase ({}, 16.0, random);
        bool fits = false;
        // Once a scale fits, the inner loop's condition keeps fits true through the remaining
        // scales.
        for (const auto& scale : table)
            for (int root = 0; root < 12 && ! fits; ++root)
                fits = std::all_of (notes.begin(), notes.end(),
                                    [&] (const PatternNote& n) { return getScaleDegree (getScaleIntervals (scale), n.pitch, root) >= 0; });
        EXPECT_TRUE (fits) << "seed " << seed;
    }
}

TEST (PatternRandomiser, PickWeightedFollowsTheWeights)
{
    // The fixed seed gives the same draws, and so the same counts, on every run.
    std::mt19937_64 random (7);
    EXPECT_EQ (PatternRandomiser::pickWeighted ({}, {}, random), "");
    EXPECT_EQ (PatternRandomiser::pickWeighted ({ "a", "b" }, { 1.0 }, random), "a") << "lists of different lengths";

    std::map<juce::String, int> counts;
    constexpr int draws = 20000;
    for (int i = 0; i < draws; ++i)
        ++counts[PatternRandomiser::pickWeighted ({ "a", "b", "c", "d" }, { 1.0, 0.0, 3.0, 4.0 }, random)];
    EXPECT_EQ (counts["b"], 0) << "a zero weight after a positive one is never reached first";
    // The weights add up to 8, so "a" is expected in 2500 of 20000 draws, and the tolerance allows
    // 300 either way.
    EXPECT_NEAR (counts["a"] / (double) draws, 1.0 / 8.0, 0.015);
    EXPECT_NEAR (counts["c"] / (double) draws, 3.0 / 8.0, 0.015);
    EXPECT_NEAR (counts["d"] / (double) draws, 4.0 / 8.0, 0.015);
}

// env is declared before project, so the engine is built first and outlives the project that uses
// it.
struct RandomizeButton : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
};

TEST_F (RandomizeButton, FillsTheActiveStateInTheMasterKeyAsOneCommittedEdit)
{
    ASSERT_TRUE (displayAvailable());
    auto* pattern = dynamic_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    ASSERT_NE (pattern, nullptr);
    pattern->states[0].length = 8.0;
    // Pitch 20 lies outside D Dorian and below the lowest allowed pitch, so the checks below fail
    // if this note survives a click.
    pattern->addNote (makeNote (0.0, 1.0, 20));
    project->setMasterKey (true, 2, "Dorian");

    PatternEditorPanel panel (pattern);
    panel.project = project.get();
    std::vector<bool> reports;
    panel.onNodeChanged = [&] (bool commit) { reports.push_back (commit); };
    panel.setBounds (0, 0, 900, 600);
    // Selects the old note by index, which would point at an unrelated note after the refill
    // unless the selection is cleared.
    panel.grid.selectedNotes = { 0 };

    const auto& dorian = getScaleIntervals ("Dorian");
    bool anyNotes = false;
    for (int click = 0; click < 5; ++click)
    {
        reports.clear();
        ASSERT_TRUE (panel.randomizeButton.isEnabled());
        panel.randomizeButton.triggerClick();
        // triggerClick only posts a message, so the click takes effect while the queue is pumped.
        pumpUiMessages (5);
        EXPECT_EQ (reports, std::vector<bool> { true });
        EXPECT_TRUE (panel.grid.selectedNotes.empty());
        EXPECT_EQ (pattern->states[0].length, 8.0) << "the state keeps its length";
        const auto notes = pattern->copyNotes (0);
        // A single phrase may come out empty, so notes are required from the five clicks together.
        anyNotes = anyNotes || ! notes.empty();
        for (const auto& n : notes)
        {
            EXPECT_GE (getScaleDegree (dorian, n.pitch, 2), 0);
            // The lowest root octave starts at 48, plus root 2.
            EXPECT_GE (n.pitch, 50);
            EXPECT_GE (n.pitch, panel.grid.getLowestPitch()) << "the grid is fitted to the new notes";
        }
    }
    EXPECT_TRUE (anyNotes);
}

TEST (PatternRandomiserThreads, AClockTickingThePatternNeverSeesItEmpty)
{
    juce::CriticalSection graphLock;
    Pattern pattern;
    pattern.nodeMutex = &graphLock;
    pattern.states[0].length = 16.0;
    // The pattern needs a note before the clock starts, or ticks ahead of the first refill would
    // count as empty.
    pattern.addNote (makeNote (0.0, 1.0, 60));
    PatternEditorPanel panel (&pattern);

    std::atomic<bool> running { true };
    std::atomic<int> emptyTicks { 0 }, ticks { 0 };
    std::thread clock ([&]
    {
        while (running.load())
        {
            // Held across the tick and the copy, so a refill can't slip in between. A refill that
            // cleared and filled under separate locks could still be caught empty here.
            const juce::ScopedLock lock (graphLock);
            pattern.tick (0.01);
            if (pattern.copyNotes (pattern.getActiveState()).empty())
                emptyTicks.fetch_add (1);
            ticks.fetch_add (1);
        }
    });

    std::mt19937_64 random (11);
    for (int click = 0; click < 1000; ++click)
        panel.randomizePattern (random);
    // The clicks may finish before the clock thread has run much, so this waits for a minimum
    // number of ticks.
    while (ticks.load() < 1000)
        std::this_thread::yield();
    running = false;
    // The thread uses locals of this test and must end before they go. Joining also makes the
    // count below final.
    clock.join();
    EXPECT_EQ (emptyTicks.load(), 0);
}

} // namespace orvel::test::patternRandomiserTest
