/*
 * Drives the Transformer base class through ScriptedKind, a subclass whose pitch shift, rejection
 * and extra notes the tests change between events. Input goes in through receiveNoteEvent(),
 * emitDelayed(), tick() and reset(); output comes back through the onNoteEvent callback, which
 * most tests record as short strings and compare as one ordered list. Because the node holds
 * sounding notes, queued events and a random generator between calls, the order of calls in a test
 * is part of what it checks. Tables of named cases cover note scripts, delays, recording of extras
 * and the saved bypass switch; single tests cover re-entry, reset, reseeding and the saved form.
 */
#include "composition/transformers/Transformer.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace transformerTest
{

using orvel::NodeRng;
using orvel::NoteEvent;
using orvel::Transformer;

namespace
{
/** A kind with scriptable behaviour: shifts pitches, may reject note-ons, and may send extra
    pitches for each note-on through emit() or emitDelayed(). */
class ScriptedKind final : public Transformer
{
public:
    // The string handed to the base becomes both transformerType and the initial name, and the
    // saved-form tests compare against it literally.
    explicit ScriptedKind (bool tracks = true) : Transformer ("Scripted Kind"), tracking (tracks) {}

    // With true, a note-off ends the pitches its note-on sent; with false, it goes through
    // transform() by itself. Shift 12, on 60, shift 5, off 60 ends in -72 with tracking and -65
    // without.
    bool tracksNoteOffs() const override { return tracking; }
    bool usesRandomness() const override { return true; }

    bool transform (NoteEvent& event) override
    {
        // Note-offs are let through even while rejecting, so a note-off with no held entry still
        // shows up in the output at its transformed pitch.
        if (event.isNoteOn && rejectNoteOns)
            return false;

        // Applied to both halves of a note with whatever shift is set at that moment, which is how
        // the scripts make a note-off come out at a different pitch from its note-on.
        event.pitch += shift;

        if (event.isNoteOn)
        {
            // Extras are intervals above the already shifted pitch: note 60 with shift 12 and
            // extra 4 gives 72 and 76. They are sent from inside transform(), before the note
            // itself, so 76 comes out ahead of 72.
            for (const int extra : extras)
            {
                auto extraEvent = event;
                extraEvent.pitch += extra;
                // A set delay of 0 still takes the emitDelayed() route, which the recording cases
                // rely on; only an empty optional selects emit().
                if (extraDelay.has_value())
                    emitDelayed (extraEvent, *extraDelay);
                else
                    emit (extraEvent);
            }
        }
        return true;
    }

    using Transformer::emit;
    using Transformer::emitDelayed;

    // Fixed for the node's lifetime, so no script can switch tracking while notes are held.
    const bool tracking;
    int shift = 0;
    bool rejectNoteOns = false;
    std::vector<int> extras;
    std::optional<double> extraDelay;
};

/** "+72c1" for a note-on of pitch 72 on channel 1, "-72c1" for its note-off. */
std::string describe (const NoteEvent& e)
{
    return (e.isNoteOn ? "+" : "-") + std::to_string (e.pitch) + "c" + std::to_string (e.channel);
}

// Replaces the node's output callback with one that captures this sink's address. Build it in
// place after the node and before the first event; a copy would stay empty while the original went
// on collecting.
struct Sink
{
    explicit Sink (Transformer& node)
    {
        node.onNoteEvent = [this] (const NoteEvent& e)
        {
            sent.push_back (describe (e));
            events.push_back (e);
        };
    }

    std::vector<std::string> sent;
    std::vector<NoteEvent> events;
};

// The time and velocity are arbitrary but explicitly set, so a test can tell whether an event was
// passed on with its own fields.
NoteEvent note (bool on, int pitch, int channel = 1)
{
    NoteEvent e;
    e.isNoteOn = on;
    e.pitch = pitch;
    e.channel = channel;
    e.time = 2.5;
    e.velocity = 0.6f;
    return e;
}

/** Test names from the case tables' name field. */
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

//==============================================================================
// Scripts of incoming notes and setting changes
enum class Op { on, off, shift, enable, disable, reject, accept, extras, resetNode };

// The meaning of value follows op: a pitch for on and off, semitones for shift, an interval for
// extras. The other operations ignore it, and channel matters only to on and off.
struct Step
{
    Op op;
    int value = 0;
    int channel = 1;
};

Step on (int pitch, int channel = 1) { return { Op::on, pitch, channel }; }
Step off (int pitch, int channel = 1) { return { Op::off, pitch, channel }; }
// Sets the shift rather than adding to it: shiftBy (12) followed by shiftBy (5) leaves 5.
Step shiftBy (int semitones) { return { Op::shift, semitones }; }

// Only on, off and resetNode call into the node. The rest write its fields directly, so a setting
// takes effect at the next event and sends nothing by itself.
void run (ScriptedKind& node, const std::vector<Step>& steps)
{
    for (const auto& s : steps)
    {
        switch (s.op)
        {
            case Op::on:        node.receiveNoteEvent (note (true, s.value, s.channel)); break;
            case Op::off:       node.receiveNoteEvent (note (false, s.value, s.channel)); break;
            case Op::shift:     node.shift = s.value; break;
            case Op::enable:    node.enabled = true; break;
            case Op::disable:   node.enabled = false; break;
            case Op::reject:    node.rejectNoteOns = true; break;
            case Op::accept:    node.rejectNoteOns = false; break;
            // Replaces the whole list, so a script has at most one extra per note-on.
            case Op::extras:    node.extras = { s.value }; break;
            case Op::resetNode: node.reset(); break;
        }
    }
}

struct ScriptCase
{
    const char* name;
    bool tracks;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    // Counts incoming note-ons, including those that are rejected or arrive while disabled.
    // Note-offs and emitted extras add nothing.
    int expectedActivity;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the object's raw bytes.
void PrintTo (const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Repeated note-ons are the subtle rows. With shift 12 then 7, two note-ons of 60 send +72, +67,
// then -72, because the second no longer sounds 72. The first note-off sends -67 and clears the
// entry; the second finds none and is transformed afresh to 67. Where both note-ons share a pitch,
// as 60 does with extras 4 then 7, only the unshared 64 is ended at the repeat, and 60 waits for
// the note-off.
const std::vector<ScriptCase> scriptCases {
    { "DisabledPassesEverythingUnchanged", false,
      { { Op::disable }, shiftBy (12), on (60), off (60), on (61, 3) },
      { "+60c1", "-60c1", "+61c3" }, 2 },
    { "DisabledTrackingKindPassesEverythingUnchanged", true,
      { { Op::disable }, shiftBy (12), on (60), off (60) },
      { "+60c1", "-60c1" }, 1 },
    { "EnabledTransformsBothHalvesWithoutTracking", false,
      { shiftBy (12), on (60), shiftBy (5), off (60) },
      { "+72c1", "-65c1" }, 1 },
    { "NoteOffReleasedAtThePitchTheNoteOnBecame", true,
      { shiftBy (12), on (60), shiftBy (5), off (60) },
      { "+72c1", "-72c1" }, 1 },
    { "NoteOnTakenWhileDisabledReleasedAtItsOwnPitch", true,
      { { Op::disable }, shiftBy (12), on (60), { Op::enable }, off (60) },
      { "+60c1", "-60c1" }, 1 },
    { "NoteOffReplayedWhileDisabled", true,
      { shiftBy (12), on (60), { Op::disable }, off (60) },
      { "+72c1", "-72c1" }, 1 },
    { "EmittedPitchesReleasedWithTheNoteInSendingOrder", true,
      { { Op::extras, 4 }, on (60), { Op::extras, 7 }, shiftBy (2), off (60) },
      { "+64c1", "+60c1", "-64c1", "-60c1" }, 1 },
    { "SamePitchOnTwoChannelsHeldApart", true,
      { shiftBy (12), on (60, 1), shiftBy (7), on (60, 2), shiftBy (0), off (60, 1), off (60, 2) },
      { "+72c1", "+67c2", "-72c1", "-67c2" }, 2 },
    { "RejectedNoteOnLeavesNoEntry", true,
      { { Op::reject }, shiftBy (12), on (60), { Op::accept }, shiftBy (5), off (60) },
      { "-65c1" }, 1 },
    { "RepeatedNoteOnEndsTheEarlierPitchItDoesNotSoundAgain", true,
      { shiftBy (12), on (60), shiftBy (7), on (60), off (60), off (60) },
      { "+72c1", "+67c1", "-72c1", "-67c1", "-67c1" }, 2 },
    { "RepeatedNoteOnKeepsTheSharedPitchSounding", true,
      { { Op::extras, 4 }, on (60), { Op::extras, 7 }, on (60), off (60) },
      { "+64c1", "+60c1", "+67c1", "+60c1", "-64c1", "-67c1", "-60c1" }, 2 },
    { "RepeatedSamePitchSendsNoExtraNoteOff", true,
      { shiftBy (12), on (60), on (60), off (60) },
      { "+72c1", "+72c1", "-72c1" }, 2 },
    { "RepeatedNoteOnRejectedEndsTheEarlierPitches", true,
      { shiftBy (12), on (60), { Op::reject }, on (60), shiftBy (5), off (60) },
      { "+72c1", "-72c1", "-65c1" }, 2 },
    { "ResetForgetsHeldNotesSilently", true,
      { shiftBy (12), on (60), { Op::resetNode }, shiftBy (5), off (60) },
      { "+72c1", "-65c1" }, 1 },
};

class TransformerScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P (TransformerScript, SendsTheExpectedNotes)
{
    const auto& c = GetParam();
    ScriptedKind node (c.tracks);
    Sink sink (node);

    run (node, c.steps);

    // Comparing the full list makes an additional, lost or reordered event fail, not just a wrong
    // pitch.
    EXPECT_EQ (sink.sent, c.expected);
    EXPECT_EQ (node.getActivityCount(), c.expectedActivity);
}

// The case names become test name suffixes, so they must be unique within a table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Transformer, TransformerScript, ::testing::ValuesIn (scriptCases),
                          caseName<ScriptCase>);

// A replayed note-off takes its pitch from the record of the note-on, here 60 + 12 = 72, but its
// time and velocity from the note-off that just arrived.
TEST (Transformer, ReplayedNoteOffKeepsTheIncomingNoteOffsFields)
{
    ScriptedKind node;
    Sink sink (node);
    node.shift = 12;
    node.receiveNoteEvent (note (true, 60));

    auto incomingOff = note (false, 60);
    incomingOff.time = 7.25;
    incomingOff.velocity = 0.1f;
    node.receiveNoteEvent (incomingOff);

    // Stops the test here on a wrong count, since events[1] below would otherwise read past the
    // end.
    ASSERT_EQ (sink.events.size(), 2u);
    const auto& sentOff = sink.events[1];
    EXPECT_FALSE (sentOff.isNoteOn);
    EXPECT_EQ (sentOff.pitch, 72);
    EXPECT_EQ (sentOff.time, 7.25);
    EXPECT_EQ (sentOff.velocity, 0.1f);
}

// onNoteEvent stays unset, so the direct send, the queued send at 0.5 beats and the reset must all
// cope without a receiver. The count is 1 because the queued event never came in through
// receiveNoteEvent().
TEST (Transformer, OutputWithoutSinkIsDroppedButStillCounted)
{
    ScriptedKind node;
    node.receiveNoteEvent (note (true, 60));
    node.emitDelayed (note (true, 61), 0.5);
    node.tick (1.0);
    node.reset();

    EXPECT_EQ (node.getActivityCount(), 1);
}

TEST (Transformer, CycleBringingTheNoteOffBackLeavesNoNoteHanging)
{
    // The note-off for the incoming note returns through a cycle while its note-on is still
    // being handled: every note-on sent must still get its note-off.
    ScriptedKind node;
    // Note-on 60 emits 76 first, and the callback answers with note-off 60, which ends 76 while 72
    // is still unsent. Then 72 goes out, and the last note-off must still find it.
    node.shift = 12;
    node.extras = { 4 };

    std::vector<std::string> sent;
    bool looped = false;
    node.onNoteEvent = [&] (const NoteEvent& e)
    {
        sent.push_back (describe (e));
        if (e.isNoteOn && ! looped)
        {
            // Limits the loop to the first note-on sent; otherwise 72 would be ended by the cycle
            // too and the final note-off would not be put to the test.
            looped = true;
            node.receiveNoteEvent (note (false, 60));
        }
    };

    node.receiveNoteEvent (note (true, 60));
    node.receiveNoteEvent (note (false, 60));

    EXPECT_EQ (sent, (std::vector<std::string> { "+76c1", "-76c1", "+72c1", "-72c1" }));
}

//==============================================================================
// Delayed events
struct DelayCase
{
    const char* name;
    double delay;
    double tickStep;
    int sentByTick;   // 0: sent at once
};

void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.name; }

// Delays that are zero, negative or not finite send at once, so their tick step plays no part.
// Otherwise the first tick whose running total reaches the delay sends: 0.5 by steps of 0.2 passes
// 0.2 and 0.4 and goes out on the third tick, at 0.6.
const std::vector<DelayCase> delayCases {
    { "Zero", 0.0, 0.25, 0 },
    { "Negative", -1.0, 0.25, 0 },
    { "NotANumber", std::numeric_limits<double>::quiet_NaN(), 0.25, 0 },
    { "Infinite", std::numeric_limits<double>::infinity(), 0.25, 0 },
    { "HalfBeatByQuarterTicks", 0.5, 0.25, 2 },
    { "HalfBeatByFifthTicks", 0.5, 0.2, 3 },
    { "OneBeatInOneTick", 1.0, 1.0, 1 },
    { "ShortDelayInALongTick", 0.01, 1.0, 1 },
};

class TransformerDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P (TransformerDelay, SentByTheFirstTickReachingTheDelay)
{
    const auto& c = GetParam();
    ScriptedKind node;
    Sink sink (node);

    const auto queued = note (true, 64);
    node.emitDelayed (queued, c.delay);

    // -1 stands for not sent yet, which keeps an event that never arrives within ten ticks
    // distinct from one sent at once (0).
    int sentBy = sink.sent.empty() ? -1 : 0;
    for (int tick = 1; tick <= 10 && sink.sent.empty(); ++tick)
    {
        node.tick (c.tickStep);
        if (! sink.sent.empty())
            sentBy = tick;
    }

    EXPECT_EQ (sentBy, c.sentByTick);
    ASSERT_EQ (sink.events.size(), 1u);
    EXPECT_EQ (sink.events[0].time, queued.time);   // sent as queued
    EXPECT_EQ (sink.events[0].pitch, 64);
}

INSTANTIATE_TEST_SUITE_P (Transformer, TransformerDelay, ::testing::ValuesIn (delayCases),
                          caseName<DelayCase>);

// The pitches 1 to 4 double as queue positions. Events due in the same tick go out in the order
// they were queued, and removing 2 and 3 must not swap 1 and 4.
TEST (Transformer, DueEventsSentInQueueOrderAndTheRestKeepTheirs)
{
    ScriptedKind node;
    Sink sink (node);
    node.emitDelayed (note (true, 1), 1.0);
    node.emitDelayed (note (true, 2), 0.5);
    node.emitDelayed (note (true, 3), 0.5);
    node.emitDelayed (note (true, 4), 1.0);

    node.tick (0.5);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+2c1", "+3c1" }));
    node.tick (0.5);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+2c1", "+3c1", "+1c1", "+4c1" }));
}

// The callback queues 61 during the tick that sends 60. That tick's 0.25 beats must not count
// towards the new event, or it would go out in the same call.
TEST (Transformer, EventQueuedWhileSendingWaitsForTheNextTick)
{
    ScriptedKind node;
    std::vector<std::string> sent;
    node.onNoteEvent = [&] (const NoteEvent& e)
    {
        sent.push_back (describe (e));
        if (e.pitch == 60)
            node.emitDelayed (note (true, 61), 0.25);
    };

    node.emitDelayed (note (true, 60), 0.25);
    node.tick (0.25);
    EXPECT_EQ (sent, (std::vector<std::string> { "+60c1" }));
    node.tick (0.25);
    EXPECT_EQ (sent, (std::vector<std::string> { "+60c1", "+61c1" }));
}

// The outer tick makes 1 and 2 due and leaves 3 with 0.5 beats. Sending 1 ticks another 0.5, which
// sends 3 before the outer call resumes with 2. The nested call must neither send 2 again nor drop
// it.
TEST (Transformer, TickEnteredAgainWhileSendingLosesNothing)
{
    ScriptedKind node;
    std::vector<std::string> sent;
    node.onNoteEvent = [&] (const NoteEvent& e)
    {
        sent.push_back (describe (e));
        if (e.pitch == 1)
            node.tick (0.5);
    };

    node.emitDelayed (note (true, 1), 0.5);
    node.emitDelayed (note (true, 2), 0.5);
    node.emitDelayed (note (true, 3), 1.0);
    node.tick (0.5);

    EXPECT_EQ (sent, (std::vector<std::string> { "+1c1", "+3c1", "+2c1" }));
}

// Counting an infinite delta would make the note due immediately, and NaN would spoil the
// remaining delay. The later 0.5 tick shows that the wait is still exactly what was queued.
TEST (Transformer, TickWithoutFiniteDeltaChangesNothing)
{
    ScriptedKind node;
    Sink sink (node);
    node.emitDelayed (note (true, 64), 0.5);

    node.tick (std::numeric_limits<double>::quiet_NaN());
    node.tick (std::numeric_limits<double>::infinity());
    EXPECT_TRUE (sink.sent.empty());

    node.tick (0.5);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "+64c1" }));
}

struct RecordingCase
{
    const char* name;
    double extraDelay;
    std::vector<std::string> expected;
};

void PrintTo (const RecordingCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RecordingCase> recordingCases {
    // A delay of 0 sends at once and is recorded with the note-on.
    { "ImmediateExtraRecorded", 0.0, { "+67c1", "+60c1", "-67c1", "-60c1" } },
    // A queued note-on is not recorded: the note-off replays only the note-on's own pitch.
    { "QueuedExtraNotRecorded", 0.5, { "+60c1", "+67c1", "-60c1" } },
};

class TransformerRecording : public ::testing::TestWithParam<RecordingCase> {};

// The tick between the two halves lets the 0.5 beat extra sound before the note-off arrives, so
// its missing note-off is due to not being recorded, not to timing. In the zero-delay case the
// tick has nothing to send.
TEST_P (TransformerRecording, ReplaysWhatWasSentWithTheNoteOn)
{
    const auto& c = GetParam();
    ScriptedKind node;
    Sink sink (node);
    node.extras = { 7 };
    node.extraDelay = c.extraDelay;

    node.receiveNoteEvent (note (true, 60));
    node.tick (0.5);
    node.receiveNoteEvent (note (false, 60));

    EXPECT_EQ (sink.sent, c.expected);
}

INSTANTIATE_TEST_SUITE_P (Transformer, TransformerRecording, ::testing::ValuesIn (recordingCases),
                          caseName<RecordingCase>);

//==============================================================================
TEST (Transformer, ResetSendsOnlyTheQueuedNoteOffs)
{
    ScriptedKind node;
    Sink sink (node);
    node.emitDelayed (note (false, 50), 1.0);
    node.emitDelayed (note (true, 51), 0.5);
    node.emitDelayed (note (false, 52), 2.0);

    // Reset sends waiting note-offs at once, whatever delay they have left, and discards the
    // note-on, so nothing new starts while notes already sounding can still end.
    node.reset();
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "-50c1", "-52c1" }));

    // Longer than any of the queued delays, so an event left in the queue would appear here.
    node.tick (4.0);
    EXPECT_EQ (sink.sent.size(), 2u);
}

//==============================================================================
// Frozen reseeding
TEST (Transformer, FrozenNodeReseedsEveryFourTickedBeats)
{
    ScriptedKind node;
    node.setRandomSeed (42);
    node.setFrozen (true);
    // Also moves the generator away from the seed 42 state, without which the first EXPECT_FALSE
    // in the loop would fail.
    node.setRandomSeed (7);   // the frozen seed state stays the one recorded at freezing
    const NodeRng reseeded (42);

    // Ten ticks make 3.75 beats, just short of four. Steps of 0.375 are exact in binary, so the
    // boundary does not depend on rounding.
    for (int tick = 1; tick <= 10; ++tick)
    {
        node.tick (0.375);
        EXPECT_FALSE (node.getRng() == reseeded) << "tick " << tick;
    }

    node.tick (0.375);   // 4.125 beats
    EXPECT_TRUE (node.getRng() == reseeded);

    // 0.125 beats carry over: 3.75 more are not enough, 3.875 are.
    node.getRng()();
    // The draw above takes the generator off its fresh state so that a reseed can be seen. The
    // carried 0.125 plus 3.75 gives 3.875, and the next 0.125 reaches exactly 4.
    node.tick (3.75);
    EXPECT_FALSE (node.getRng() == reseeded);
    node.tick (0.125);
    EXPECT_TRUE (node.getRng() == reseeded);
}

TEST (Transformer, UnfrozenNodeIsNeverReseeded)
{
    ScriptedKind node;
    node.setRandomSeed (42);
    // One draw makes the state differ from a freshly seeded one, so a reseed during the 20 beats,
    // five times the frozen period, would break the final comparison.
    node.getRng()();
    const auto before = node.getRng();

    for (int tick = 0; tick < 20; ++tick)
        node.tick (1.0);

    EXPECT_TRUE (node.getRng() == before);
}

//==============================================================================
// Saved form
TEST (Transformer, ConstructionNamesTheNodeAfterItsKind)
{
    ScriptedKind node;
    EXPECT_EQ (node.getNodeType(), 3);
    EXPECT_EQ (node.transformerType, "Scripted Kind");
    EXPECT_EQ (node.name, "Scripted Kind");
    EXPECT_TRUE (node.enabled);
    EXPECT_EQ (node.numNoteInputs, 1);
    EXPECT_EQ (node.getSummaryText(), juce::String());
}

TEST (Transformer, SavedTreeRoundTripsThroughXml)
{
    // Declared before the nodes so that it is destroyed after them; both keep a pointer to it.
    juce::CriticalSection graphLock;
    ScriptedKind original;
    original.nodeMutex = &graphLock;
    // The switch and the name are both set away from their construction values, so the restored
    // node can match only by reading them from the tree.
    original.enabled = false;
    original.name = "Renamed";

    const auto tree = original.saveState();
    EXPECT_EQ (tree.getProperty ("transformerType").toString(), "Scripted Kind");
    EXPECT_EQ (tree.getProperty ("type").toString(), "3");

    ScriptedKind restored;
    restored.nodeMutex = &graphLock;
    // Going through XML turns property values into text, so restoring has to read the switch from
    // a string rather than a bool.
    restored.restoreState (juce::ValueTree::fromXml (tree.toXmlString()));

    EXPECT_FALSE (restored.enabled);
    EXPECT_EQ (restored.name, "Renamed");
    EXPECT_EQ (restored.getId(), original.getId());
    EXPECT_EQ (restored.transformerType, "Scripted Kind");
}

struct EnabledCase
{
    const char* name;
    // An empty optional leaves the property out of the tree altogether.
    std::optional<juce::var> value;
    bool expected;
};

void PrintTo (const EnabledCase& c, std::ostream* os) { *os << c.name; }

// "0" is the text a false value takes in XML. A missing or unreadable value falls back to enabled.
const std::vector<EnabledCase> enabledCases {
    { "Missing", std::nullopt, true },
    { "False", juce::var (false), false },
    { "True", juce::var (true), true },
    { "ZeroText", juce::var ("0"), false },
    { "Unreadable", juce::var ("maybe"), true },
};

class TransformerEnabledKey : public ::testing::TestWithParam<EnabledCase> {};

TEST_P (TransformerEnabledKey, RestoresTheBypassSwitch)
{
    const auto& c = GetParam();
    // Built by hand because a tree from saveState() could not leave the key out or hold unreadable
    // text.
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", 3, nullptr);
    tree.setProperty ("transformerType", "Scripted Kind", nullptr);
    if (c.value.has_value())
        tree.setProperty ("enabled", *c.value, nullptr);

    ScriptedKind node;
    // Starts from the opposite of the expected result, so restoreState() must write the switch
    // even when the key is missing; leaving it untouched fails.
    node.enabled = ! c.expected;
    node.restoreState (tree);
    EXPECT_EQ (node.enabled, c.expected);
}

INSTANTIATE_TEST_SUITE_P (Transformer, TransformerEnabledKey, ::testing::ValuesIn (enabledCases),
                          caseName<EnabledCase>);

} // namespace

} // namespace transformerTest
