/*
 * Plays notes into a Humanize transformer and checks when and how loud they come out. Events go in
 * through receiveNoteEvent; a NoteSink built on the transformer records the output as texts,
 * events and beats that share one index, and its ticks move the clock that releases delayed notes.
 * The delays are random, so the tests measure the beat sent minus the beat of arrival and compare
 * a note-off with its note-on instead of expecting fixed beats. Amounts and seed are set before
 * the first note so that they hold for the first draw.
 */
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/TransformerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace humanizeTest
{

using orvel::Humanize;
using orvel::NoteEvent;
using orvel::test::makeNote;
using orvel::test::NoteSink;

namespace
{
constexpr double tickBeats = 1.0 / 1024.0;   // exact in binary, so beat sums stay exact

/** Ticks finely for 0.125 beats, past the longest possible delay. */
void tickPastTheLongestDelay (NoteSink& sink)
{
    // 128 / 1024 = 0.125 beats, while a delay is at most 0.1 beat, so a note-on received just
    // before this call has left when it returns.
    sink.tickRepeatedly (128, tickBeats);
}

/** The beat at which the first event matching describe text was sent. */
double beatOf (const NoteSink& sink, const std::string& text)
{
    // Returns the first match, so a test that sends the same text twice must clear the sink in
    // between or index beats itself.
    for (size_t i = 0; i < sink.sent.size(); ++i)
        if (sink.sent[i] == text)
            return sink.beats[i];
    ADD_FAILURE() << text << " was not sent";
    return -1.0;
}

void configure (Humanize& h, float timing, float velocity)
{
    h.setParameterValue ("timing", timing);
    h.setParameterValue ("velocity", velocity);
    // A fixed seed repeats the same draws in every run; the tests that need two different delays,
    // or a delay above zero, depend on it.
    h.setRandomSeed (99);
}

//==============================================================================
TEST (Humanize, ZeroAmountsPassEveryNoteAtOnceUnchanged)
{
    Humanize h;
    h.setParameterValue ("timing", 0.0f);
    h.setParameterValue ("velocity", 0.0f);
    NoteSink sink (h);

    h.receiveNoteEvent (makeNote (true, 60, 1, 0.55f));
    // 0.001 comes out as 0.01 although the velocity amount is 0, so the lower limit applies to
    // note-ons even without any swing.
    h.receiveNoteEvent (makeNote (true, 62, 1, 0.001f));
    h.receiveNoteEvent (makeNote (false, 60));
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+60c1", "+62c1", "-60c1" }));
    ASSERT_EQ (sink.events.size(), 3u);
    EXPECT_FLOAT_EQ (sink.events[0].velocity, 0.55f);
    EXPECT_FLOAT_EQ (sink.events[1].velocity, 0.01f) << "raised to the lowest audible velocity";
}

TEST (Humanize, NoteOffLeavesAsLateAsItsNoteOn)
{
    Humanize h;
    // No seed is set: the test compares the two delays of one note with each other, so it must
    // hold for whatever is drawn.
    h.setParameterValue ("timing", 1.0f);
    NoteSink sink (h);

    for (int note = 0; note < 20; ++note)
    {
        sink.clear();
        const int pitch = 40 + note;
        const double onArrival = sink.now;
        h.receiveNoteEvent (makeNote (true, pitch));
        tickPastTheLongestDelay (sink);
        const double offArrival = sink.now;
        h.receiveNoteEvent (makeNote (false, pitch));
        tickPastTheLongestDelay (sink);

        const auto tag = "c1";
        const double onDelay = beatOf (sink, "+" + std::to_string (pitch) + tag) - onArrival;
        const double offDelay = beatOf (sink, "-" + std::to_string (pitch) + tag) - offArrival;
        // Notes leave on ticks, so the measured delay can exceed 0.1 by less than one tick: 0.1
        // beat is 102.4 ticks, and tick 103 falls at about 0.1006, below the limit of about
        // 0.1010.
        EXPECT_LT (onDelay, 0.1 + tickBeats);
        EXPECT_EQ (onDelay, offDelay) << "note " << note;
    }
}

TEST (Humanize, RepeatedNoteOnsOfOneKeyEndOldestFirstEachAsLateAsItsNoteOn)
{
    Humanize h;
    configure (h, 1.0f, 0.0f);
    NoteSink sink (h);

    h.receiveNoteEvent (makeNote (true, 60));
    tickPastTheLongestDelay (sink);
    // The first note arrives at beat 0, so its send beat is its delay; the second needs its
    // arrival subtracted.
    const double firstOnDelay = sink.beats[0];
    const double secondOnArrival = sink.now;
    h.receiveNoteEvent (makeNote (true, 60));
    tickPastTheLongestDelay (sink);
    ASSERT_EQ (sink.events.size(), 2u);
    const double secondOnDelay = sink.beats[1] - secondOnArrival;
    // With equal delays the test could not tell oldest-first from newest-first matching.
    ASSERT_NE (firstOnDelay, secondOnDelay) << "the seed must give the notes different delays";

    const double firstOffArrival = sink.now;
    h.receiveNoteEvent (makeNote (false, 60));
    tickPastTheLongestDelay (sink);
    ASSERT_EQ (sink.events.size(), 3u);
    EXPECT_EQ (sink.beats[2] - firstOffArrival, firstOnDelay);

    const double secondOffArrival = sink.now;
    h.receiveNoteEvent (makeNote (false, 60));
    tickPastTheLongestDelay (sink);
    ASSERT_EQ (sink.events.size(), 4u);
    EXPECT_EQ (sink.beats[3] - secondOffArrival, secondOnDelay);

    h.receiveNoteEvent (makeNote (false, 60));
    EXPECT_EQ (sink.events.size(), 5u) << "a note-off with no note-on waiting leaves at once";
}

TEST (Humanize, OverlappingNotesOfOneKeyReleasedWhileQueuedEndAfterTheirNoteOns)
{
    // Two notes of one key, both released before either note-on has come out: on every seed
    // each note-off follows a note-on, and the key ends silent.
    for (std::uint64_t seed = 1; seed <= 200; ++seed)
    {
        Humanize h;
        h.setParameterValue ("timing", 1.0f);
        h.setRandomSeed (seed);
        NoteSink sink (h);

        // The four events arrive one tick apart, within 3/1024 beat. That is far less than a delay
        // may last, so a short delay drawn for the second note can make it due before the first.
        h.receiveNoteEvent (makeNote (true, 60));
        sink.tick (tickBeats);
        h.receiveNoteEvent (makeNote (true, 60));
        sink.tick (tickBeats);
        h.receiveNoteEvent (makeNote (false, 60));
        sink.tick (tickBeats);
        h.receiveNoteEvent (makeNote (false, 60));
        tickPastTheLongestDelay (sink);
        tickPastTheLongestDelay (sink);

        int balance = 0;
        for (const auto& e : sink.events)
        {
            // The running sum counts sounding notes: on, off, on, off gives 1, 0, 1, 0 and passes,
            // while on, off, off would reach -1 at the note-off that came too early.
            balance += e.isNoteOn ? 1 : -1;
            ASSERT_GE (balance, 0) << "seed " << seed << ": a note-off overtook its note-on";
        }
        // A lost pair would also leave the sum at 0, so the number of events is checked as well.
        ASSERT_EQ (sink.events.size(), 4u) << "seed " << seed;
        EXPECT_EQ (balance, 0) << "seed " << seed;
        EXPECT_FALSE (sink.events.back().isNoteOn) << "seed " << seed << ": the key ends sounding";
    }
}

TEST (Humanize, NoteOnsWithoutNoteOffsKeepABoundedMemory)
{
    Humanize h;
    configure (h, 1.0f, 0.0f);
    NoteSink sink (h);
    for (int i = 0; i < 10000; ++i)
    {
        h.receiveNoteEvent (makeNote (true, 60));
        sink.tick (tickBeats);
    }
    // Lets the queued note-ons out before the sink is cleared, so the counts below cover note-offs
    // alone.
    tickPastTheLongestDelay (sink);
    sink.clear();

    // Every note-off still finds a delay of an earlier note-on, and none is older than the limit.
    for (int i = 0; i < 16; ++i)
        h.receiveNoteEvent (makeNote (false, 60));
    // 10000 note-ons came in, but 16 delays are kept for this key. The 16 note-offs take them and
    // wait, which also needs each kept delay to be above zero.
    EXPECT_TRUE (sink.events.empty()) << "the remembered note-offs wait for their delays";
    h.receiveNoteEvent (makeNote (false, 60));
    EXPECT_EQ (sink.events.size(), 1u) << "beyond the remembered ones a note-off leaves at once";
    tickPastTheLongestDelay (sink);
    EXPECT_EQ (sink.events.size(), 17u);
}

TEST (Humanize, SamePitchOnTwoChannelsKeepsEachNotesOwnDelay)
{
    // Found by seed: the draws give the two channels different delays.
    Humanize h;
    configure (h, 1.0f, 0.0f);
    NoteSink sink (h);

    h.receiveNoteEvent (makeNote (true, 60, 2));
    h.receiveNoteEvent (makeNote (true, 60, 3));
    sink.tick (tickBeats);
    const double offArrival = sink.now;
    h.receiveNoteEvent (makeNote (false, 60, 2));
    h.receiveNoteEvent (makeNote (false, 60, 3));
    tickPastTheLongestDelay (sink);
    tickPastTheLongestDelay (sink);

    const double on2 = beatOf (sink, "+60c2"), on3 = beatOf (sink, "+60c3");
    const double off2 = beatOf (sink, "-60c2"), off3 = beatOf (sink, "-60c3");
    ASSERT_NE (on2, on3) << "the seed must give the channels different delays";

    EXPECT_LT (on2, off2);
    EXPECT_LT (on3, off3);
    // Both note-ons arrived at beat 0, so on2 and on3 are the delays themselves: a delay of 20
    // ticks puts its note-off at tick 21, as the note-offs arrive at tick 1.
    EXPECT_EQ (off2 - offArrival, on2);
    EXPECT_EQ (off3 - offArrival, on3);
}

TEST (Humanize, VelocitySwingStaysWithinTheAmount)
{
    Humanize h;
    configure (h, 0.0f, 1.0f);
    NoteSink sink (h);

    for (int i = 0; i < 400; ++i)
    {
        h.receiveNoteEvent (makeNote (true, 60, 1, 0.5f));
        h.receiveNoteEvent (makeNote (false, 60, 1, 0.5f));
    }

    float lowest = 1.0f, highest = 0.0f;
    for (const auto& e : sink.events)
    {
        if (! e.isNoteOn)
        {
            EXPECT_FLOAT_EQ (e.velocity, 0.5f) << "note-offs keep their velocity";
            continue;
        }
        lowest = std::min (lowest, e.velocity);
        highest = std::max (highest, e.velocity);
    }
    EXPECT_GE (lowest, 0.3f);
    EXPECT_LE (highest, 0.7f);
    // The full amount moves 0.5 by up to 0.2 either way, giving 0.3 to 0.7. The 400 draws must
    // come within 0.02 of both ends, so a swing that is too narrow fails too.
    EXPECT_LT (lowest, 0.32f) << "the whole swing is used";
    EXPECT_GT (highest, 0.68f);
}

TEST (Humanize, DisabledPassesNotesUnchangedWithoutDelay)
{
    Humanize h;
    configure (h, 1.0f, 1.0f);
    h.enabled = false;
    NoteSink sink (h);
    h.receiveNoteEvent (makeNote (true, 60, 1, 0.42f));
    h.receiveNoteEvent (makeNote (false, 60));
    ASSERT_EQ (sink.sent, (std::vector<std::string> { "+60c1", "-60c1" }));
    EXPECT_FLOAT_EQ (sink.events[0].velocity, 0.42f);
    EXPECT_EQ (h.getActivityCount(), 1);
}

TEST (Humanize, BypassingWhileANoteOnIsQueuedStillKeepsItsNoteOffBehind)
{
    Humanize h;
    configure (h, 1.0f, 0.0f);
    NoteSink sink (h);
    h.receiveNoteEvent (makeNote (true, 60));
    ASSERT_TRUE (sink.events.empty()) << "the seed must give a delay";

    // Bypassed notes otherwise leave at once, so a note-off that ignored the queued note-on would
    // come out first and leave the key sounding.
    h.enabled = false;
    h.receiveNoteEvent (makeNote (false, 60));
    tickPastTheLongestDelay (sink);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+60c1", "-60c1" }));
}

TEST (Humanize, ResetDropsQueuedNoteOnsAndForgetsTheirDelays)
{
    Humanize h;
    configure (h, 1.0f, 0.0f);
    NoteSink sink (h);
    h.receiveNoteEvent (makeNote (true, 60));
    h.reset();
    h.receiveNoteEvent (makeNote (false, 60));
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "-60c1" })) << "sent at once";
    tickPastTheLongestDelay (sink);
    // The ticks show that the queued note-on was dropped and is not just late.
    EXPECT_EQ (sink.sent.size(), 1u);
}

//==============================================================================
TEST (Humanize, SummaryAndSavedAmounts)
{
    Humanize original;
    EXPECT_EQ (original.getSummaryText(), "T 0.10  V 0.10");
    original.setParameterValue ("timing", 0.35f);
    original.setParameterValue ("velocity", 0.8f);
    // Modulation must change neither the summary nor the saved value: both show 0.35, not the
    // modulated 0.85.
    original.setParameterModulation ("timing", 0.5f);
    EXPECT_EQ (original.getSummaryText(), "T 0.35  V 0.80");

    Humanize restored;
    restored.restoreState (orvel::test::throughXml (original.saveState()));
    EXPECT_FLOAT_EQ (restored.timingAmount, 0.35f);
    EXPECT_FLOAT_EQ (restored.findParameter ("velocity")->getValue(), 0.8f);
    EXPECT_EQ (restored.getSummaryText(), "T 0.35  V 0.80");

    juce::ValueTree outOfRange ("CompositionNode");
    outOfRange.setProperty ("timingAmount", 7.0, nullptr);
    outOfRange.setProperty ("velocityAmount", -2.0, nullptr);
    // Restoring limits the stored amounts to the range 0 to 1: 7.0 becomes 1.0 and -2.0 becomes
    // 0.0. The saved names, timingAmount and velocityAmount, differ from the parameter names.
    restored.restoreState (outOfRange);
    EXPECT_FLOAT_EQ (restored.timingAmount, 1.0f);
    EXPECT_FLOAT_EQ (restored.velocityAmount, 0.0f);
}

} // namespace

} // namespace humanizeTest
