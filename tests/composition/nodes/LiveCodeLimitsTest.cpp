// How the LiveCode node bounds the work a text can cause: texts it refuses, trees that repeat one
// step very often, and a clock thread that neither allocates nor frees while it plays and adopts.

#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/LiveCodeTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::test::liveCodeLimitsTest
{

using namespace liveCodeTestSupport;

/** n groups, each repeating the one inside it 64 times: 6 + 5n characters, 64^(n+1) events. */
juce::String nestedRepeats (int levels)
{
    return juce::String::repeatedString ("[", levels) + "c#4!64" + juce::String::repeatedString ("]!64", levels);
}

int nestedRepeatEvents (int levels)
{
    const auto events = std::pow (64.0, levels + 1);
    return events >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) events;
}

juce::ValueTree savedWithText (const juce::String& text)
{
    LiveCode source;
    source.setText (text);
    return source.saveState();
}

TEST (LiveCode, NestedRepeatsAreCountedOncePerStepAndPlayBounded)
{
    // Each level multiplies the references to one step by 64; counting them one by one never
    // finished for eight levels.
    for (int levels = 0; levels <= 8; ++levels)
    {
        const auto text = nestedRepeats (levels);
        SCOPED_TRACE (text.toStdString());
        LiveCode node;
        NoteRecorder recorder;
        recorder.attach (node);
        node.setText (text);
        const auto status = node.getParseResult();
        ASSERT_TRUE (status.ok) << status.error;
        EXPECT_EQ (status.eventsPerCycle, nestedRepeatEvents (levels));
        EXPECT_EQ (status.eventsCapped, nestedRepeatEvents (levels) > LiveCode::maxEventsPerCycle);

        tickFor (node, 4.0);
        EXPECT_GT (recorder.ons().size(), 0u);
        EXPECT_LE ((int) recorder.ons().size(), LiveCode::maxEventsPerCycle);

        // A project load or scene recall compiles the same texts.
        LiveCode loaded;
        loaded.restoreState (savedWithText (text));
        EXPECT_EQ (loaded.getParseResult().eventsPerCycle, nestedRepeatEvents (levels));
        EXPECT_EQ (loaded.getText(), text);
    }
}

TEST (LiveCode, TreeSizeCountsEachSharedStepOnce)
{
    const std::pair<const char*, int64_t> rows[] {
        { "c4 e4 c4", 4 },              // a sequence of three notes written out
        { "c4!3", 2 },                  // one note referred to three times
        { "[c4!64]!64", 3 },
        { "c4 .. e4", 6 },
        { "c4(<3 5>,8)", 5 },           // a lone step stands alone; the pulses' operand pattern counts too
    };
    for (const auto& [text, nodes] : rows)
    {
        const auto parsed = mininotation::parsePattern (text);
        ASSERT_TRUE (parsed.succeeded()) << text;
        EXPECT_EQ (mininotation::countDistinctNodes (parsed.root), nodes) << text;
    }
    EXPECT_EQ (mininotation::countDistinctNodes (nullptr), 0);
}

TEST (LiveCode, TextsPastTheLimitsAreRefusedAndThePreviousPatternKeepsPlaying)
{
    struct Row
    {
        const char* what;
        juce::String text;
        juce::String error;   ///< empty: the text is accepted and plays within the caps
    };
    const auto tooLong = "The text is too long (" + juce::String (LiveCode::maxTextLength) + " characters at most)";
    const Row rows[] {
        { "1 MB of notes", juce::String::repeatedString ("c4 ", 350000), tooLong },
        { "one character past the limit", juce::String::repeatedString ("c ", LiveCode::maxTextLength / 2) + "c", tooLong },
        { "nested 1000 deep", juce::String::repeatedString ("[", 1000) + "c4" + juce::String::repeatedString ("]", 1000),
          mininotation::patternNestingError() },
        { "ranges making 128 notes every 9 characters", juce::String::repeatedString ("0 .. 127 ", 1800),
          "Ranges make too many steps (" + juce::String (mininotation::maxRangeSteps) + " in all at most)" },
        { "ranges in quotes count with the rest", juce::String::repeatedString ("0 .. 127 ", 100) + "rev \""
                                                     + juce::String::repeatedString ("0 .. 127 ", 100) + "\"",
          "Ranges make too many steps (" + juce::String (mininotation::maxRangeSteps) + " in all at most)" },
        { "ranges and notes past the part limit", juce::String::repeatedString ("0 .. 127 ", 127) + juce::String::repeatedString ("c ", 200),
          "The pattern is too large (" + juce::String (LiveCode::maxPatternNodes) + " parts at most)" },
        { "! repeated 10000 times", "c4" + juce::String::repeatedString ("!", 10000), {} },
        { "numbers past 1e300", "c4*1e301 e4(3,1" + juce::String::repeatedString ("0", 310) + ") g4/1e305", {} },
        { "text at the length limit", juce::String::repeatedString ("c ", LiveCode::maxTextLength / 2), {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        LiveCode node;
        NoteRecorder recorder;
        recorder.attach (node);
        node.setText ("d4 f4");
        tickFor (node, 2.0);
        node.setText (row.text);

        const auto status = node.getParseResult();
        EXPECT_EQ (node.getText(), row.text);
        recorder.events.clear();
        tickFor (node, 6.0);   // past the next cycle boundary and through a whole cycle
        const auto pitches = pitchesOf (recorder.ons());
        if (row.error.isNotEmpty())
        {
            EXPECT_FALSE (status.ok);
            EXPECT_EQ (status.error, row.error);
            EXPECT_EQ (status.eventsPerCycle, 2);
            ASSERT_FALSE (pitches.empty());
            EXPECT_TRUE (std::all_of (pitches.begin(), pitches.end(), [] (int p) { return p == 74 || p == 77; }));
        }
        else
        {
            EXPECT_TRUE (status.ok) << status.error;
            ASSERT_FALSE (pitches.empty());
            // The old pattern's note at beat 2 is due in the first tick; the new text plays from beat 4.
            EXPECT_EQ (pitches.front(), 77);
            EXPECT_TRUE (std::none_of (pitches.begin() + 1, pitches.end(),
                                       [] (int p) { return p == 74 || p == 77; }));
            EXPECT_LE ((int) pitches.size(), 2 + 2 * LiveCode::maxEventsPerCycle);
        }
    }
}

TEST (LiveCode, ARefusedTextRestoresWithItsTextAndErrorAndNoTree)
{
    const auto text = juce::String::repeatedString ("e4 ", 10000);
    const auto saved = savedWithText (text);
    LiveCode loaded;
    NoteRecorder recorder;
    recorder.attach (loaded);
    loaded.restoreState (saved);
    EXPECT_EQ (loaded.getText(), text);
    EXPECT_FALSE (loaded.getParseResult().ok);
    EXPECT_EQ (loaded.getParseResult().errorPosition, LiveCode::maxTextLength);
    tickFor (loaded, 4.0);
    EXPECT_TRUE (recorder.events.empty());
    // The text is kept, so a save writes it back unchanged.
    EXPECT_TRUE (loaded.saveState().getChildWithName ("States").isEquivalentTo (saved.getChildWithName ("States")));
}

TEST (LiveCode, TheClockThreadNeitherAllocatesNorFreesWhilePlayingDenseChordsAndAdoptingTexts)
{
    // 700 notes struck together hold 700 notes at once; a new text is adopted at each boundary.
    LiveCode node;
    int ons = 0, offs = 0;
    node.onNoteEvent = [&] (const NoteEvent& e) { ++(e.isNoteOn ? ons : offs); };
    const auto chord = juce::String::repeatedString ("c4, ", 699) + "c4";
    const auto otherChord = juce::String::repeatedString ("e4, ", 699) + "[e4 g4]";
    node.setText (chord);

    // The first cycle installs the first tree and strikes the first 700 notes.
    size_t mostHeld = 0;
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        if (cycle > 0)
            node.setText (cycle % 2 == 1 ? otherChord : chord);
        ScopedRealtimeCheck check;
        for (double beat = 0.0; beat < 4.0; beat += step)
        {
            node.tick (step);
            mostHeld = std::max (mostHeld, node.getHeldNotes().size());
        }
        check.stop();
        if (ScopedRealtimeCheck::heapCallsAreCounted())
        {
            EXPECT_EQ (check.allocations(), 0u) << "cycle " << cycle;
        }
    }
    EXPECT_GE (mostHeld, 700u);
    EXPECT_GE (ons, 4 * 700);
    EXPECT_GT (offs, 0);
}

TEST (LiveCode, TheClockThreadQueriesWeightedEuclideanAndPatternedStepsWithoutAllocating)
{
    // Forms whose query keeps intermediate results: step weights (fixed and patterned), Euclidean
    // rhythms (fixed, rotated, complemented, nested), operands given as patterns, and the reversed,
    // filtered and masked forms; each row plays eight cycles, adopting a second text halfway.
    struct Row
    {
        const char* form;
        const char* text;
        const char* nextText;
    };
    const Row rows[] {
        { "weighted steps", "c4@3 e4 [g4@2 a4]@1.5 b4@[1 3]", "<c4@2 e4> g4@<1 4> a4" },
        { "Euclid", "c4(3,8) e4(5,13,2) [g4(-3,8) a4(7,16)](2,3)", "c4(11,24,5) e4(1,4)" },
        { "patterned operands", "c4*<2 3> e4(<3 5>,8,[0 2]) {c4 e4 g4}%<2 4> a4/[1 2]",
          "[c4 e4]*[1 2 3] g4(<3 5 7>,<8 12>,<0 1 2>) b4@[1 2]" },
        { "reversed, filtered and masked", "rev [c4 e4 g4(3,8)] degradeBy 0.3 [c4*8] struct [c4 ~ c4] <e4 g4>",
          "every 2 rev [c4 e4@2 g4] whenmod 4 2 (degradeBy 0.5) [c4(5,8)]" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.form);
        LiveCode node;
        int ons = 0;
        node.onNoteEvent = [&ons] (const NoteEvent& e) { ons += e.isNoteOn ? 1 : 0; };
        node.setText (row.text);
        ASSERT_TRUE (node.getParseResult().ok) << node.getParseResult().error;

        for (int cycle = 0; cycle < 8; ++cycle)
        {
            if (cycle == 4)
            {
                node.setText (row.nextText);
                ASSERT_TRUE (node.getParseResult().ok) << node.getParseResult().error;
            }
            const auto onsBefore = ons;
            ScopedRealtimeCheck check;
            tickFor (node, 4.0);
            check.stop();
            // Containers allocate through operator new, which every build counts.
            EXPECT_EQ (check.allocations(), 0u) << "cycle " << cycle;
            EXPECT_GT (ons, onsBefore) << "cycle " << cycle;
        }
        EXPECT_FALSE (node.getParseResult().eventsCapped);
    }
}

} // namespace orvel::test::liveCodeLimitsTest
