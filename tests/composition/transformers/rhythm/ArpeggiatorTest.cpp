/*
 * Checks a node that swallows held notes and plays them back one at a time as beats pass. Note
 * events build the list of held pitches, the pattern and octave range turn that list into a
 * sequence, and each tick of the NoteSink advances time, which sends the due note-ons and later
 * their note-offs. The tests cover timing, note order, modulation, bypass, reset, the summary and
 * restored settings. Pattern, octave range and gate length are plain fields, while the rate is
 * also a parameter that can be modulated.
 */
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace arpeggiatorTest
{

using orvel::Arpeggiator;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
// The pitches are sent in list order and no note-off follows, so the list is also the order of
// arrival and the chord stays held.
void hold (Arpeggiator& arp, std::initializer_list<int> pitches)
{
    for (const int p : pitches)
        arp.receiveNoteEvent (makeNote (true, p));
}

//==============================================================================
TEST (Arpeggiator, PlaysHeldChordUpWithGatedNoteOffs)
{
    Arpeggiator arp;
    NoteSink sink (arp);
    hold (arp, { 60, 64, 67 });
    EXPECT_TRUE (sink.events.empty()) << "incoming notes are swallowed";

    // One beat holds four default steps of 0.25, so the three-note chord wraps round to 60. A step
    // sounds once its full length has elapsed, not at the moment the keys go down.
    sink.tick (1.0);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+60c1", "+64c1", "+67c1", "+60c1" }));
    for (const auto& e : sink.events)
    {
        // The gate is 0.8 of the step: 0.25 * 0.8 = 0.2 beats.
        EXPECT_NEAR (e.duration, 0.2, 1e-6);
        EXPECT_FLOAT_EQ (e.velocity, 0.8f);
    }

    // The note-offs follow 0.2 beats later, to within one tick of 0.01.
    sink.clear();
    // 19 ticks reach 0.19 beats, just short of the note-offs, and two more reach 0.21. Both stay
    // below the next step at 0.25, so no new note-on mixes in. Checking one tick either side of
    // 0.2 leaves room for rounding in the summed 0.01 ticks.
    sink.tickRepeatedly (19, 0.01);
    EXPECT_TRUE (sink.sent.empty());
    sink.tickRepeatedly (2, 0.01);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "-60c1", "-64c1", "-67c1", "-60c1" }));
}

struct OrderCase
{
    const char* name;
    int pattern;
    int octaves;
    std::vector<int> arrivals;
    std::vector<int> expected;   // the first steps played
};

void PrintTo (const OrderCase& c, std::ostream* os) { *os << c.name; }

// The expected lists run past one full cycle where they can, to show how the sequence wraps.
// Patterns that turn round don't repeat their end notes: 60, 64, 67 going up and down gives a
// cycle of four, 60 64 67 64. With two octaves, down descends within each octave but takes the
// lower octave first, whereas up-down turns only at the top of the whole span. Two pitches leave
// nothing to play on the way back.
const std::vector<OrderCase> orderCases {
    { "Up", Arpeggiator::up, 1, { 64, 60, 67 }, { 60, 64, 67, 60, 64 } },
    { "Down", Arpeggiator::down, 1, { 64, 60, 67 }, { 67, 64, 60, 67 } },
    { "UpDown", Arpeggiator::upDown, 1, { 64, 60, 67 }, { 60, 64, 67, 64, 60, 64, 67 } },
    { "DownUp", Arpeggiator::downUp, 1, { 60, 64, 67 }, { 67, 64, 60, 64, 67, 64, 60 } },
    { "DownUpTwoPitchesHasNoReturn", Arpeggiator::downUp, 1, { 60, 67 }, { 67, 60, 67, 60 } },
    { "OrderOfArrival", Arpeggiator::arrivalOrder, 1, { 64, 60, 67 }, { 64, 60, 67, 64 } },
    { "DownOverTwoOctavesClimbs", Arpeggiator::down, 2, { 60, 64, 67 }, { 67, 64, 60, 79, 76, 72, 67 } },
    { "UpDownOverTwoOctaves", Arpeggiator::upDown, 2, { 60, 64, 67 }, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64 } },
    { "UnknownPatternKeepsArrival", 17, 1, { 64, 60 }, { 64, 60, 64, 60 } },
    { "ZeroOctavesPlaysNothing", Arpeggiator::up, 0, { 60, 64 }, {} },
};

class ArpeggiatorOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P (ArpeggiatorOrder, PlaysTheHeldPitchesInPatternOrder)
{
    const auto& c = GetParam();
    Arpeggiator arp;
    arp.pattern = c.pattern;
    arp.octaveRange = c.octaves;
    NoteSink sink (arp);

    for (const int p : c.arrivals)
        arp.receiveNoteEvent (makeNote (true, p));

    // At the default rate each tick is one step, so the number of ticks fixes the number of notes.
    // The minimum of four makes the row with an empty list run for a while before its silence is
    // checked.
    sink.tickRepeatedly ((int) std::max<size_t> (c.expected.size(), 4), 0.25);
    EXPECT_EQ (sink.noteOnPitches(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Arpeggiator, ArpeggiatorOrder, ::testing::ValuesIn (orderCases),
                          orvel::test::caseName<OrderCase>);

//==============================================================================
TEST (Arpeggiator, RepeatedNoteOnChangesNothingAndNoteOffIgnoresChannel)
{
    Arpeggiator arp;
    arp.receiveNoteEvent (makeNote (true, 60, 1));
    arp.receiveNoteEvent (makeNote (true, 64, 1));
    // A pitch already held is neither added again nor moved to the end, even from another channel.
    arp.receiveNoteEvent (makeNote (true, 60, 5));
    EXPECT_EQ (arp.getHeldPitches(), (std::vector<int> { 60, 64 }));

    // Held pitches are matched by number alone, so channel 9 releases a key pressed on channel 1.
    arp.receiveNoteEvent (makeNote (false, 60, 9));
    EXPECT_EQ (arp.getHeldPitches(), (std::vector<int> { 64 }));
    EXPECT_EQ (arp.getSequence(), (std::vector<int> { 64 }));
}

TEST (Arpeggiator, StepBeyondMidiRangeIsSilentButKeepsTheTiming)
{
    Arpeggiator arp;
    arp.octaveRange = 2;
    NoteSink sink (arp);
    hold (arp, { 60, 120 });   // sequence 60, 120, 72, 132

    std::vector<int> stepOfNoteOn;
    for (int step = 1; step <= 5; ++step)
    {
        // Comparing the count before and after each tick records which step sounded. Step 4 falls
        // on 132, above 127, so it is missing from the list, and the wrap to 60 comes at step 5
        // rather than 4.
        const auto before = sink.noteOnPitches().size();
        sink.tick (0.25);
        if (sink.noteOnPitches().size() > before)
            stepOfNoteOn.push_back (step);
    }
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 60, 120, 72, 60 }));
    EXPECT_EQ (stepOfNoteOn, (std::vector<int> { 1, 2, 3, 5 }));
}

TEST (Arpeggiator, ReleasingEveryKeyStopsButKeepsTheRemainder)
{
    Arpeggiator arp;
    NoteSink sink (arp);
    hold (arp, { 60 });
    sink.tick (0.3);   // one step, 0.05 left over
    arp.receiveNoteEvent (makeNote (false, 60));
    EXPECT_TRUE (arp.getSequence().empty());

    // Two beats pass with nothing held. Had they been stored, the next key would set off a burst
    // of eight notes.
    sink.tickRepeatedly (8, 0.25);
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 60 }));

    // The accumulator did not grow while empty: 0.05 + 0.2 completes the next step.
    hold (arp, { 62 });
    // 0.05 + 0.19 = 0.24 is still short of a step; the last 0.01 completes it.
    sink.tick (0.19);
    EXPECT_EQ (sink.noteOnPitches().size(), 1u);
    sink.tick (0.01);
    EXPECT_EQ (sink.noteOnPitches(), (std::vector<int> { 60, 62 }));
}

TEST (Arpeggiator, StepLengthFollowsTheModulatedRate)
{
    Arpeggiator arp;
    NoteSink sink (arp);
    hold (arp, { 60 });
    // Modulation is added to the stored rate, 0.25 + 0.25, so one beat now holds two steps. The
    // gate follows the modulated length too: 0.5 * 0.8 = 0.4.
    arp.setParameterModulation ("rate", 0.25f);   // 0.5 beats per step

    sink.tick (1.0);
    EXPECT_EQ (sink.noteOnPitches().size(), 2u);
    EXPECT_NEAR (sink.events.front().duration, 0.4, 1e-6);
    EXPECT_EQ (arp.getSummaryText(), "Up 0.25") << "the summary shows the stored value";
}

TEST (Arpeggiator, DisabledPassesNotesThroughAndPlaysNothing)
{
    Arpeggiator arp;
    arp.enabled = false;
    NoteSink sink (arp);
    arp.receiveNoteEvent (makeNote (true, 60));
    arp.receiveNoteEvent (makeNote (false, 60));
    sink.tick (2.0);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+60c1", "-60c1" }));
    // A note-on and its note-off together count as one activity.
    EXPECT_EQ (arp.getActivityCount(), 1);
}

TEST (Arpeggiator, ResetReleasesSoundingNotesAndForgetsTheChord)
{
    Arpeggiator arp;
    NoteSink sink (arp);
    hold (arp, { 60, 64 });
    sink.tick (0.25);
    sink.clear();

    arp.reset();
    // Only 60 had sounded after one step, so 64 gets no note-off although it was held.
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "-60c1" }));
    EXPECT_TRUE (arp.getHeldPitches().empty());
    sink.tick (4.0);
    // Four more beats add nothing: the chord is gone, and the note-off already sent is not sent a
    // second time.
    EXPECT_EQ (sink.sent.size(), 1u);
}

//==============================================================================
struct SummaryCase
{
    const char* name;
    int pattern;
    float rate;
    int octaves;
    const char* expected;
};

void PrintTo (const SummaryCase& c, std::ostream* os) { *os << c.name; }

// The octave count appears only above 1. The literal is split before the digit because a hex
// escape takes in every hex digit that follows it, so "\x973" would be read as one escape.
const std::vector<SummaryCase> summaryCases {
    { "Default", 0, 0.25f, 1, "Up 0.25" },
    { "WholeBeat", 0, 1.0f, 1, "Up 1" },
    { "ThreeOctaves", 2, 0.125f, 3, "Up/Dn 0.125 \xc3\x97" "3" },
    { "HalfBeatDownUp", 3, 0.5f, 1, "Dn/Up 0.5" },
    { "BelowRangeCountsAsUp", -4, 2.0f, 1, "Up 2" },
    { "AboveRangeCountsAsOrder", 9, 0.75f, 2, "Order 0.75 \xc3\x97" "2" },
    { "Random", 4, 1.5f, 1, "Rnd 1.5" },
};

class ArpeggiatorSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P (ArpeggiatorSummary, ShowsPatternRateAndOctaves)
{
    const auto& c = GetParam();
    Arpeggiator arp;
    arp.pattern = c.pattern;
    arp.octaveRange = c.octaves;
    arp.setParameterValue ("rate", c.rate);
    // The expected text holds UTF-8 bytes beyond ASCII, so it needs the explicit UTF-8 pointer to
    // become a JUCE string correctly.
    EXPECT_EQ (arp.getSummaryText(), juce::String (juce::CharPointer_UTF8 (c.expected)));
}

INSTANTIATE_TEST_SUITE_P (Arpeggiator, ArpeggiatorSummary, ::testing::ValuesIn (summaryCases),
                          orvel::test::caseName<SummaryCase>);

//==============================================================================
TEST (Arpeggiator, SettingsRoundTripThroughXml)
{
    Arpeggiator original;
    original.pattern = Arpeggiator::downUp;
    original.octaveRange = 3;
    original.gateLength = 0.45f;
    original.setParameterValue ("rate", 0.5f);
    original.setParameterModulation ("rate", 1.0f);   // not saved

    Arpeggiator restored;
    restored.restoreState (orvel::test::throughXml (original.saveState()));

    EXPECT_EQ (restored.pattern, Arpeggiator::downUp);
    EXPECT_EQ (restored.octaveRange, 3);
    EXPECT_FLOAT_EQ (restored.gateLength, 0.45f);
    EXPECT_DOUBLE_EQ (restored.rate, 0.5);
    // The field and the parameter both carry the rate, so restoring has to bring both back.
    EXPECT_FLOAT_EQ (restored.findParameter ("rate")->getValue(), 0.5f);
}

struct RestoreCase
{
    const char* name;
    double rate;
    int octaves;
    double expectedRate;
    int expectedOctaves;
};

void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

// The floor of 0.0625 limits a beat to 16 steps, and the octave limit bounds the length of the
// sequence. Zero octaves is kept, as it simply gives an empty sequence.
const std::vector<RestoreCase> restoreCases {
    { "RateRaisedToTheMinimum", 0.001, 1, 0.0625, 1 },
    { "NegativeRateRaised", -3.0, 1, 0.0625, 1 },
    { "HugeOctaveRangeCut", 0.25, 1'000'000, 0.25, Arpeggiator::maxOctaveRange },
    { "ZeroOctavesKept", 0.25, 0, 0.25, 0 },
};

class ArpeggiatorRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P (ArpeggiatorRestore, KeepsSavedValuesPlayable)
{
    const auto& c = GetParam();
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("rate", c.rate, nullptr);
    tree.setProperty ("octaveRange", c.octaves, nullptr);

    Arpeggiator arp;
    arp.restoreState (tree);
    EXPECT_DOUBLE_EQ (arp.rate, c.expectedRate);
    EXPECT_EQ (arp.octaveRange, c.expectedOctaves);

    hold (arp, { 60, 64 });
    // The default upward pattern has no return leg, so the length is just held pitches times
    // octaves, for example 2 * 1 = 2.
    EXPECT_EQ (arp.getSequence().size(), (size_t) (2 * std::max (c.expectedOctaves, 0)));
}

INSTANTIATE_TEST_SUITE_P (Arpeggiator, ArpeggiatorRestore, ::testing::ValuesIn (restoreCases),
                          orvel::test::caseName<RestoreCase>);

} // namespace

} // namespace arpeggiatorTest
