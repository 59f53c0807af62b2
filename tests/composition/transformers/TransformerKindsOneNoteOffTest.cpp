// Every kind of the first transformer set: each note-on's note-off ends what it started, across
// setting changes, bypass and transport positioning; saved forms round-trip through the factory;
// restored settings out of range or not numbers are clamped or fall back.

#include "composition/transformers/TransformerKindsOneSupport.h"

#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/TransformerFactory.h"
#include "composition/transformers/velocity/VelocityScaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <tuple>

namespace transformerKindsOneNoteOffTest
{

using namespace orvel;
using namespace orvel::test::kindsone;

namespace
{
// One kind with two sets of settings: setUp applies before the run, alter in the middle of it,
// mostly while notes are held. The flags state where the kind departs from the plain rule, so that
// the checks below can be loosened for it alone.
struct KindCase
{
    const char* name;
    const char* typeName;
    std::function<void (Transformer&)> setUp;   // settings other than the defaults
    std::function<void (Transformer&)> alter;   // every setting changed again, modulation too
    bool dropsNoteOns = false;                  // a dropped note's note-off still passes
    bool holdsReleasedNotes = false;            // released notes sound until the node lets go
};

void PrintTo (const KindCase& c, std::ostream* os) { *os << c.name; }

// For kinds that move notes, the two settings lead to different places, so a note-off worked out
// from the current settings would miss its note-on: with Transpose 60 starts as 72, while the
// altered settings give 60 - 7 + 3 = 56. The altered Note Filter range of 0 to 10 holds none of
// the pitches in the scenarios, so a release after the change arrives for a pitch that no longer
// fits. Latch is given no settings; its two functions do nothing.
const std::vector<KindCase> kindCases {
    { "ProbabilityGate", "Probability Gate",
      edit<ProbabilityGate> ([] (auto& k) { k.setProbability (0.5f); k.setRandomSeed (7); }),
      edit<ProbabilityGate> ([] (auto& k) { k.setProbability (0.9f); k.setParameterModulation ("probability", -0.6f); }),
      true },
    { "Transpose", "Transpose",
      edit<TransposeTransformer> ([] (auto& k) { k.setSemitones (12); }),
      edit<TransposeTransformer> ([] (auto& k) { k.setSemitones (-7); k.setParameterModulation ("semitones", 3.0f); }) },
    { "SetMidiChannel", "Set MIDI Channel",
      edit<SetMidiChannel> ([] (auto& k) { k.setChannel (5); }),
      edit<SetMidiChannel> ([] (auto& k) { k.setChannel (9); }) },
    { "MidiRoundRobin", "MIDI Round Robin",
      edit<MidiRoundRobin> ([] (auto& k) { k.setChannelRange (2, 5); k.mode = 2; }),
      edit<MidiRoundRobin> ([] (auto& k) { k.setChannelRange (7, 8); k.mode = 1; }) },
    { "NoteDelay", "Note Delay",
      edit<NoteDelay> ([] (auto& k) { k.setDelay (0.25); k.setRepeats (3); k.setFeedback (0.5f); k.setPitchOffset (7); }),
      edit<NoteDelay> ([] (auto& k) { k.setDelay (1.0); k.setRepeats (5); k.setFeedback (0.9f); k.setPitchOffset (-5); }) },
    { "GateLength", "Gate Length",
      edit<GateLength> ([] (auto& k) { k.setAmount (0.5f); }),
      edit<GateLength> ([] (auto& k) { k.setAmount (3.0f); k.setParameterModulation ("amount", -1.0f); }) },
    { "Latch", "Latch", [] (Transformer&) {}, [] (Transformer&) {}, false, true },
    { "Strum", "Strum",
      edit<Strum> ([] (auto& k) { k.setSpread (0.1); k.direction = 0; }),
      edit<Strum> ([] (auto& k) { k.setSpread (0.4); k.direction = 2; }) },
    { "VelocityScaler", "Velocity Scaler",
      edit<VelocityScaler> ([] (auto& k) { k.setScale (1.5f); k.setCurve (2.0f); }),
      edit<VelocityScaler> ([] (auto& k) { k.setScale (0.2f); k.setOffset (0.3f); }) },
    { "NoteFilter", "Note Filter",
      edit<NoteFilter> ([] (auto& k) { k.minPitch = 55; k.maxPitch = 65; k.minVelocity = 0.1f; }),
      edit<NoteFilter> ([] (auto& k) { k.minPitch = 0; k.maxPitch = 10; }),
      true },
    { "ChordGenerator", "Chord Generator",
      edit<ChordGenerator> ([] (auto& k) { k.chordType = 4; k.inversion = 1; }),
      edit<ChordGenerator> ([] (auto& k) { k.chordType = 9; k.inversion = 0; }) },
    { "Humanize", "Humanize",
      edit<Humanize> ([] (auto& k) { k.setParameterValue ("timing", 1.0f); k.setParameterValue ("velocity", 0.5f); }),
      edit<Humanize> ([] (auto& k) { k.setParameterValue ("timing", 0.3f); k.setParameterModulation ("timing", 0.7f); }) },
};

/** Stands for the kind's own `alter` in the scenarios below. */
Step alterSettings() { return { Step::Op::change }; }

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
    bool positionsTransport = false;   // notes held across it end at the receivers, not here
    bool repeatsKeys = false;          // a pitch and channel starts again while held: one voice
};

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

// The timings matter. With notes pending, the 0.05 beat tick is shorter than the strum's spread of
// 0.1 and the delay of 0.25, so notes can still be waiting when the transport moves. With
// durations, 62 lasts 0.5 beat but is released after 0.25, while 60 on channel 2 lasts 1.0 and is
// released after 1.25, so a release comes both before and after the written end. Pitch 60 on
// channels 1 and 2 checks that notes are matched by both.
const std::vector<Scenario> scenarios {
    { "SettingsChangedWhileHeld",
      { on (60), on (64), on (60, 2), tick (0.5), alterSettings(), tick (0.5), off (60), off (64), off (60, 2) } },
    { "BypassedWhileHeld",
      { on (60), on (67, 3), tick (0.5), bypass(), alterSettings(), off (60), off (67, 3) } },
    { "EnabledWhileHeld",
      { bypass(), on (60), on (67, 3), tick (0.5), enable(), alterSettings(), off (60), off (67, 3) } },
    { "OverlappingRepeatsAcrossBypass",
      { on (60), tick (0.25), bypass(), on (60), tick (0.25), enable(), alterSettings(), off (60), tick (0.25), off (60) },
      false, true },
    { "OverlappingRepeats",
      { on (60), tick (0.25), on (60), tick (0.25), alterSettings(), off (60), tick (0.25), off (60) }, false, true },
    { "RepeatsReleasedBeforeTheNextTick",
      { on (60), on (60), off (60), tick (0.01), off (60), tick (0.01), on (60, 2), on (60, 2), off (60, 2),
        off (60, 2) }, false, true },
    { "ReleasedBeforeTheNextTick",
      { on (60), on (64), off (60), tick (0.25), off (64) } },
    { "NotesWithAndWithoutDuration",
      { on (60, 1, 0.8f, 0.0), on (60, 2, 0.8f, 1.0), on (62, 1, 0.8f, 0.5), tick (0.25), alterSettings(),
        off (60, 1), off (62), tick (1.0), off (60, 2) } },
    { "QuietNotes",
      { on (60, 1, 0.01f), on (72, 1, 0.0f), tick (0.5), alterSettings(), off (60), off (72) } },
    { "PositionedWhileHeld",
      { on (60), on (64, 2), tick (0.5), positionTransport(), alterSettings(), off (60), off (64, 2),
        on (62), on (64, 2), tick (0.5), off (62), off (64, 2) }, true },
    { "PositionedWithNotesPending",
      { on (60), on (64), on (67), tick (0.05), positionTransport(), off (60), off (64), off (67),
        on (72), tick (0.05), alterSettings(), off (72) }, true },
};

class EveryKindEndsItsNotes : public ::testing::TestWithParam<std::tuple<KindCase, Scenario>> {};

TEST_P (EveryKindEndsItsNotes, NothingLeftSounding)
{
    const auto& [kind, scenario] = GetParam();
    auto node = createTransformerOfType (kind.typeName);
    ASSERT_NE (node, nullptr);
    // Attached before the settings are applied, so anything the node sends from then on is
    // counted.
    NoteLedger ledger (*node);

    kind.setUp (*node);
    // A copy, because the parameter is const and shared, and the blank steps are filled
    // differently for each kind.
    auto steps = scenario.steps;
    // Only a change step with no action of its own is filled in; an empty std::function tests as
    // false.
    for (auto& s : steps)
        if (s.op == Step::Op::change && ! s.action)
            s.action = kind.alter;

    run (*node, ledger, steps);
    // Delayed repeats and long gates may still be due after the last step, so the node is drained
    // before the checks.
    drain (*node, ledger);
    // Only the kind that holds released notes is reset. Resetting the others as well could end a
    // stuck note and hide the failure this test looks for.
    if (kind.holdsReleasedNotes)
        node->reset();

    const auto sent = ::testing::PrintToString (ledger.sentWithBeats());

    // No note-off may leave before the note-on it ends, repeats included: a note-on that comes
    // after its note-off sounds on for ever.
    if (! kind.dropsNoteOns && ! scenario.positionsTransport)
    {
        // Kinds that drop note-ons are left out: the note-off of a dropped note still passes and
        // may come before a later note-on of the same pitch.
        EXPECT_EQ (ledger.noteOnsAfterTheirNoteOff, 0) << "sent " << sent;
    }

    // A pitch and channel started again while held is one voice at the receivers, and the
    // transformers treat it so: then only what the receivers hold counts.
    if (scenario.repeatsKeys)
    {
        EXPECT_TRUE (ledger.soundingKeys().empty()) << ::testing::PrintToString (ledger.soundingKeys())
                                                    << " left sounding; sent " << sent;
        // The checks below ask for a note-off for every single start. A kind that treats two
        // starts of one key as one voice may send fewer, so they do not apply here.
        return;
    }

    // This holds for the dropping kinds and the transport scenarios too; only the order and stray
    // counts are relaxed for them.
    EXPECT_TRUE (ledger.soundingNotes().empty()) << ::testing::PrintToString (ledger.soundingNotes())
                                                 << " left sounding; sent " << sent;

    // A note-off that ends nothing is allowed only for a note the kind dropped, or for one whose
    // receivers were silenced by the transport meanwhile.
    if (! kind.dropsNoteOns && ! scenario.positionsTransport)
    {
        EXPECT_EQ (ledger.strayNoteOffs, 0) << "sent " << sent;
    }
}

// The parameter is a tuple with no name of its own, so the two names are joined, as in
// Transpose_QuietNotes.
std::string comboName (const ::testing::TestParamInfo<std::tuple<KindCase, Scenario>>& info)
{
    return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name;
}

// Twelve kinds by eleven scenarios make 132 tests; a new row in either table is run against the
// whole of the other.
INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, EveryKindEndsItsNotes,
                          ::testing::Combine (::testing::ValuesIn (kindCases), ::testing::ValuesIn (scenarios)),
                          comboName);

//==============================================================================
class KindRoundTrip : public ::testing::TestWithParam<KindCase> {};

TEST_P (KindRoundTrip, SavedFormComesBackThroughTheFactory)
{
    const auto& kind = GetParam();
    auto original = createTransformerOfType (kind.typeName);
    ASSERT_NE (original, nullptr);
    EXPECT_EQ (original->transformerType, kind.typeName);
    EXPECT_EQ (original->name, kind.typeName);

    // Settings still at their defaults would survive a restore that ignored them, so they are
    // moved first.
    kind.setUp (*original);
    original->enabled = false;
    original->name = "Renamed";
    original->posX = 12.5f;

    const auto saved = original->saveState();
    const auto text = saved.toXmlString();

    // Through the XML text, as a project file holds it.
    const auto reread = juce::ValueTree::fromXml (text);
    auto restored = createTransformerOfType (reread.getProperty ("transformerType").toString());
    ASSERT_NE (restored, nullptr);
    restored->restoreState (reread);

    // Text is compared and not the trees, because values read from XML come back as strings where
    // the original tree can hold numbers.
    EXPECT_EQ (restored->saveState().toXmlString(), text);
    EXPECT_EQ (restored->getSummaryText(), original->getSummaryText());
    EXPECT_FALSE (restored->enabled);
}

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, KindRoundTrip, ::testing::ValuesIn (kindCases), caseName<KindCase>);

TEST (TransformerKindsOne, FactoryKnowsEveryKindByItsExactName)
{
    const auto known = getKnownTransformerTypes();
    for (const auto& kind : kindCases)
    {
        EXPECT_TRUE (known.contains (kind.typeName)) << kind.typeName;
        // Each type name in the table has capitals, so the lower-case form is always a different
        // string and must give null.
        EXPECT_EQ (createTransformerOfType (juce::String (kind.typeName).toLowerCase()), nullptr) << kind.typeName;
    }
}

//==============================================================================
struct BadInputCase
{
    const char* name;
    const char* typeName;
    // Values are juce::var, so a row can write a number, a NaN or text such as "often" under a
    // key.
    std::vector<std::pair<const char*, juce::var>> written;
    std::vector<std::pair<const char*, double>> readBack;   // as saved again
};

void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.name; }

// NaN fails every ordered comparison, so clamping alone gives no dependable result and the rows
// expect a fallback: 0.5 for the probability, 0.25 for the delay.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Three outcomes appear. A number out of range moves to the nearest limit, 7.0 becoming 1.0; a
// value that is not a finite number falls back, "often" giving 0.5; and some settings are kept as
// written, such as mode 5 or pitch 200. An inverted channel range raises the last channel to the
// first, so 9 and 4 become 9 and 9. Limits held as float are widened in the expectation because
// (double) 0.05f is not the double 0.05.
const std::vector<BadInputCase> badInputCases {
    { "GateProbabilityAboveOne", "Probability Gate", { { "probability", 7.0 } }, { { "probability", 1.0 } } },
    { "GateProbabilityBelowZero", "Probability Gate", { { "probability", -3 } }, { { "probability", 0.0 } } },
    { "GateProbabilityNaN", "Probability Gate", { { "probability", nan } }, { { "probability", 0.5 } } },
    { "GateProbabilityText", "Probability Gate", { { "probability", "often" } }, { { "probability", 0.5 } } },
    { "TransposeHuge", "Transpose", { { "semitones", 1.0e12 } }, { { "semitones", 48 } } },
    { "TransposeFraction", "Transpose", { { "semitones", "-2.7" } }, { { "semitones", -2 } } },
    { "ChannelZero", "Set MIDI Channel", { { "channel", 0 } }, { { "channel", 1 } } },
    { "ChannelAboveSixteen", "Set MIDI Channel", { { "channel", 40 } }, { { "channel", 16 } } },
    { "RoundRobinInvertedRange", "MIDI Round Robin", { { "firstChannel", 9 }, { "lastChannel", 4 } },
      { { "firstChannel", 9 }, { "lastChannel", 9 } } },
    { "RoundRobinOutOfRange", "MIDI Round Robin", { { "firstChannel", -5 }, { "lastChannel", 99 } },
      { { "firstChannel", 1 }, { "lastChannel", 16 } } },
    { "RoundRobinModeKept", "MIDI Round Robin", { { "mode", 5 } }, { { "mode", 5 } } },
    { "DelayZeroAndNoRepeats", "Note Delay", { { "delay", 0 }, { "repeats", 0 } },
      { { "delay", 1.0 / 64.0 }, { "repeats", 1 } } },
    { "DelayNegativeAndHugeRepeats", "Note Delay", { { "delay", -2.0 }, { "repeats", 1.0e9 }, { "pitchOffset", 99 } },
      { { "delay", 1.0 / 64.0 }, { "repeats", 16 }, { "pitchOffset", 24 } } },
    { "DelayNaNAndFeedbackAboveOne", "Note Delay", { { "delay", nan }, { "feedback", 5 } },
      { { "delay", 0.25 }, { "feedback", 1.0 } } },
    { "GateLengthZero", "Gate Length", { { "amount", 0 } }, { { "amount", (double) 0.05f } } },
    { "GateLengthInfinite", "Gate Length", { { "amount", "inf" } }, { { "amount", 1.0 } } },
    { "StrumSpreadAboveOne", "Strum", { { "spread", 1.5 }, { "direction", 7 } }, { { "spread", 1.0 }, { "direction", 7 } } },
    { "StrumSpreadNegative", "Strum", { { "spread", -1 } }, { { "spread", 0.0 } } },
    { "VelocityOutOfRange", "Velocity Scaler", { { "scale", 3 }, { "offset", -4 }, { "curve", 0 } },
      { { "scale", 2.0 }, { "offset", -1.0 }, { "curve", (double) 0.1f } } },
    { "VelocityCurveNaN", "Velocity Scaler", { { "curve", nan } }, { { "curve", 1.0 } } },
    { "FilterBoundsKept", "Note Filter", { { "minPitch", 200 }, { "maxVelocity", 0.5 } },
      { { "minPitch", 200 }, { "maxVelocity", 0.5 } } },
    { "FilterVelocityNaN", "Note Filter", { { "minVelocity", nan } }, { { "minVelocity", 0.0 } } },
    { "ChordTypeOutsideTheTableKept", "Chord Generator", { { "chordType", 12 }, { "inversion", 9 } },
      { { "chordType", 12 }, { "inversion", 9 } } },
};

class RestoredBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P (RestoredBadInput, IsClampedOrFallsBack)
{
    const auto& c = GetParam();
    auto node = createTransformerOfType (c.typeName);
    ASSERT_NE (node, nullptr);

    // Holds just the type and the row's own keys, so restoring also has to cope with every other
    // property being absent.
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("transformerType", c.typeName, nullptr);
    for (const auto& [key, value] : c.written)
        tree.setProperty (key, value, nullptr);

    // The tree goes in directly, without passing through XML, so NaN and numbers keep their types.
    node->restoreState (tree);
    const auto saved = node->saveState();

    // EXPECT_DOUBLE_EQ allows four units in the last place, too little to hide a float limit
    // mistaken for a double one. The key in the message tells which of the row's values failed.
    for (const auto& [key, expected] : c.readBack)
        EXPECT_DOUBLE_EQ ((double) saved.getProperty (key), expected) << key;
}

INSTANTIATE_TEST_SUITE_P (TransformerKindsOne, RestoredBadInput, ::testing::ValuesIn (badInputCases),
                          caseName<BadInputCase>);

} // namespace

} // namespace transformerKindsOneNoteOffTest
