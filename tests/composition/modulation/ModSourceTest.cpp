/*
 * Exercises the modulation sources through their shared base: kind tables, parameter lists, saving
 * and loading, seeds, and behaviour on the clock thread. Many tests loop over the kinds, build a
 * source with a factory and compare it with a table of expected rows. Round trips go through XML
 * text, so loading is tested on the string values a project file gives. The two realtime tests
 * prepare all their data first and then count heap calls and locks while sources are fed, advanced
 * and reset. The final test uses a second thread to show that structural edits wait for a shared
 * lock.
 */
#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace modSourceTest
{

using namespace orvel;

namespace
{
/** A new source of each kind built here, with its kind number. */
std::unique_ptr<ModSource> makeSource (int kind)
{
    switch (kind)
    {
        case ModSource::lfoKind: return std::make_unique<LFOSource>();
        case ModSource::envelopeKind: return std::make_unique<EnvelopeSource>();
        // The step sequencer needs a step count. Eight is also the count it takes from a tree that
        // has none.
        case ModSource::stepSequencerKind: return std::make_unique<StepSequencerSource> (8);
        case ModSource::randomKind: return std::make_unique<RandomSource>();
        case ModSource::envelopeFollowerKind: return std::make_unique<EnvelopeFollowerSource>();
        case ModSource::audioSidechainKind: return std::make_unique<AudioSidechainSource>();
        case ModSource::macroKnobKind: return std::make_unique<MacroKnobSource>();
        case ModSource::midiKind: return std::make_unique<MidiSource>();
        case ModSource::miniNotationKind: return std::make_unique<MiniNotationSource>();
        case ModSource::oscKind: return std::make_unique<OscSource>();
        case ModSource::automationKind: return std::make_unique<AutomationSource>();
        // An unknown kind gives a null pointer. The tests dereference the result unchecked, so
        // they must pass only kinds that have a case above.
        default: return {};
    }
}

// Keep this list in step with the cases in makeSource: a kind listed here without a case would be
// dereferenced as null.
constexpr int builtKinds[] = { ModSource::lfoKind,          ModSource::envelopeKind,     ModSource::stepSequencerKind,
                               ModSource::randomKind,       ModSource::envelopeFollowerKind, ModSource::audioSidechainKind,
                               ModSource::macroKnobKind,    ModSource::midiKind,         ModSource::miniNotationKind,
                               ModSource::oscKind,          ModSource::automationKind };

/** Through XML text and back, as a project file carries it. */
juce::ValueTree viaXml (const juce::ValueTree& tree)
{
    // XML attributes carry text, so numbers and flags come back as strings and each load has to
    // convert them.
    return juce::ValueTree::fromXml (tree.toXmlString());
}
} // namespace

TEST (ModSource, KindsTableNamesAndTypes)
{
    struct Row
    {
        int kind;
        const char* defaultName;
        const char* sourceType;
    };
    const Row rows[] = {
        { 0, "LFO", "LFO" },           { 1, "Envelope", "Envelope" },
        { 2, "Step Seq", "StepSequencer" }, { 3, "Random", "Random" },
        { 4, "Follow", "EnvelopeFollower" }, { 5, "Side", "AudioSidechain" },
        { 6, "Macro", "MacroKnob" },   { 7, "MIDI", "Midi" },
        { 8, "MiniNotation", "MiniNotation" }, { 9, "OSC", "Osc" },
        { 10, "Auto", "Automation" },
    };
    // The count ties the table to the enum, so a kind added there fails here until it gets a row.
    ASSERT_EQ ((int) std::size (rows), (int) ModSource::numKinds);
    for (const auto& row : rows)
    {
        EXPECT_EQ (ModSource::getDefaultName (row.kind), row.defaultName) << row.kind;
        EXPECT_EQ (ModSource::getSourceTypeName (row.kind), row.sourceType) << row.kind;
        EXPECT_EQ (ModSource::getKindForSourceType (row.sourceType), row.kind) << row.kind;
    }
    // Numbers outside 0..10, on either side, give an empty string rather than reading past the
    // table.
    EXPECT_EQ (ModSource::getDefaultName (11), "");
    EXPECT_EQ (ModSource::getSourceTypeName (-1), "");
    // An unknown type gives -1, which is not a valid kind, so callers can tell it from kind 0.
    EXPECT_EQ (ModSource::getKindForSourceType ("lfo"), -1) << "the comparison is exact";
    EXPECT_EQ (ModSource::getKindForSourceType ("Step Seq"), -1) << "names are not types";
}

TEST (ModSource, NewSourcesCarryTheirKindAndCommonDefaults)
{
    for (int kind : builtKinds)
    {
        auto source = makeSource (kind);
        EXPECT_EQ (source->getKind(), kind);
        EXPECT_EQ (source->name, ModSource::getDefaultName (kind));
        EXPECT_EQ (source->colourPaletteIndex, -1);
        EXPECT_EQ (source->beat, 0.0);
        EXPECT_EQ (source->tempo, 120.0);
        EXPECT_FALSE (source->id.isNull());
        EXPECT_EQ (source->getMatrixLock(), nullptr);

        const auto tree = source->toValueTree();
        EXPECT_EQ (tree.getType().toString(), "ModSource");
        EXPECT_EQ ((int) tree["type"], kind);
        EXPECT_EQ (tree["sourceType"].toString(), ModSource::getSourceTypeName (kind));
        EXPECT_EQ (tree["id"].toString(), source->id.toString());
        // The id is saved as 32 lowercase hex digits without dashes.
        EXPECT_EQ (tree["id"].toString().length(), 32);
        EXPECT_TRUE (tree["id"].toString().containsOnly ("0123456789abcdef"));
        // The common keys come first, in their fixed order.
        EXPECT_EQ (tree.getPropertyName (0).toString(), "type");
        EXPECT_EQ (tree.getPropertyName (1).toString(), "id");
        EXPECT_EQ (tree.getPropertyName (2).toString(), "name");
        EXPECT_EQ (tree.getPropertyName (3).toString(), "colourPaletteIndex");
        EXPECT_EQ (tree.getPropertyName (4).toString(), "sourceType");
    }
    EXPECT_NE (LFOSource().id, LFOSource().id) << "every source gets a fresh id";
}

TEST (ModSource, SourceParamRowsOfEachKind)
{
    struct Row
    {
        int kind;
        const char* paramId;
        const char* displayName;
        float minimum, maximum, defaultValue;
    };
    // The rows of one kind must stand in the order in which the source lists its parameters, since
    // they are matched by position. Kind 10 has no row, which asserts that automation offers no
    // modulatable parameters.
    const Row rows[] = {
        { 0, "frequency", "Rate", 0.01f, 40.0f, 1.0f },  { 1, "attack", "Attack", 0.001f, 10.0f, 0.01f },
        { 1, "decay", "Decay", 0.001f, 10.0f, 0.1f },    { 1, "sustain", "Sustain", 0.0f, 1.0f, 0.7f },
        { 1, "release", "Release", 0.001f, 10.0f, 0.3f }, { 2, "rate", "Rate", 0.25f, 16.0f, 1.0f },
        { 3, "rate", "Rate", 0.25f, 16.0f, 1.0f },       { 3, "smoothness", "Smooth", 0.0f, 1.0f, 0.0f },
        { 4, "attack", "Attack", 0.001f, 1.0f, 0.01f },   { 4, "release", "Release", 0.001f, 1.0f, 0.1f },
        { 4, "sensitivity", "Sens", 0.0f, 4.0f, 1.0f },  { 5, "threshold", "Thresh", -60.0f, 0.0f, -20.0f },
        { 5, "attack", "Attack", 0.001f, 1.0f, 0.01f },   { 5, "decay", "Decay", 0.001f, 1.0f, 0.1f },
        { 5, "sustain", "Sustain", 0.0f, 1.0f, 0.7f },    { 5, "release", "Release", 0.001f, 1.0f, 0.3f },
        { 6, "value", "Value", 0.0f, 1.0f, 0.0f },        { 7, "smoothing", "Smooth", 0.0f, 1.0f, 0.0f },
        { 8, "rate", "Rate", 0.1f, 16.0f, 1.0f },         { 9, "smoothing", "Smooth", 0.0f, 1.0f, 0.0f },
    };

    for (int kind : builtKinds)
    {
        auto source = makeSource (kind);
        const auto params = source->getModulatableSourceParams();
        // Counts the parameters matched so far for this kind; rows of other kinds do not move it.
        size_t index = 0;
        for (const auto& row : rows)
        {
            if (row.kind != kind)
                continue;
            // This has to be an ASSERT: if the source lists fewer parameters than the table, the
            // next line would read past the end.
            ASSERT_LT (index, params.size()) << kind;
            const auto& p = params[index++];
            EXPECT_EQ (p.paramId, row.paramId) << kind;
            EXPECT_EQ (p.displayName, row.displayName) << row.paramId;
            EXPECT_FLOAT_EQ (p.minimum, row.minimum) << row.paramId;
            EXPECT_FLOAT_EQ (p.maximum, row.maximum) << row.paramId;
            EXPECT_FLOAT_EQ (p.defaultValue, row.defaultValue) << row.paramId;
            EXPECT_FLOAT_EQ (p.getCurrentValue(), row.defaultValue) << "a new source holds the default of " << row.paramId;
        }
        // Catches the opposite case, a source that lists parameters the table lacks.
        EXPECT_EQ (index, params.size()) << "kind " << kind << " has no other entries";
    }
}

TEST (ModSource, CurrentValueGettersReadTheStoredSettingWithoutOffsets)
{
    struct Case
    {
        // A factory per case lets each row call setters of the concrete type before the source is
        // handed over as its base.
        std::function<std::unique_ptr<ModSource>()> make;
        const char* paramId;
        float stored;
    };
    // Two rows lie outside their parameter's range on purpose: sustain 1.5 is above the maximum 1,
    // and step rate 0.1 is below the minimum 0.25.
    const Case cases[] = {
        { [] { auto s = std::make_unique<LFOSource>(); s->setFrequency (3.5f); return s; }, "frequency", 3.5f },
        { [] { auto s = std::make_unique<EnvelopeSource>(); s->setAttack (2.0f); return s; }, "attack", 2.0f },
        { [] { auto s = std::make_unique<EnvelopeSource>(); s->setDecay (0.4f); return s; }, "decay", 0.4f },
        { [] { auto s = std::make_unique<EnvelopeSource>(); s->setSustain (1.5f); return s; }, "sustain", 1.5f },
        { [] { auto s = std::make_unique<EnvelopeSource>(); s->setRelease (7.0f); return s; }, "release", 7.0f },
        { [] { auto s = std::make_unique<StepSequencerSource> (4); s->setRate (0.1f); return s; }, "rate", 0.1f },
        { [] { auto s = std::make_unique<RandomSource>(); s->setRate (5.0f); return s; }, "rate", 5.0f },
        { [] { auto s = std::make_unique<RandomSource>(); s->setSmoothness (0.25f); return s; }, "smoothness", 0.25f },
    };
    for (const auto& c : cases)
    {
        auto source = c.make();
        // The offset must not show in the getter, so frequency still reads 3.5 and not 4.0. The
        // unknown id on the next line must be ignored without disturbing the others.
        source->addSourceParamModulation (c.paramId, 0.5f);
        source->addSourceParamModulation ("nonexistent", 9.0f);
        for (const auto& p : source->getModulatableSourceParams())
            if (p.paramId == c.paramId)
            {
                // Out-of-range settings stay as stored; clamping happens where the kind uses them.
                EXPECT_FLOAT_EQ (p.getCurrentValue(), c.stored) << c.paramId;
            }
    }
}

TEST (ModSource, EveryKindRoundTripsThroughItsTree)
{
    // Each source gets settings that differ from its defaults, because a key lost on the way would
    // otherwise load as the default and go unnoticed.
    LFOSource lfo;
    lfo.setFrequency (2.5f);
    lfo.setWaveform (LFOSource::sawDown);
    lfo.setPhaseOffset (0.25f);
    lfo.setUnipolar (true);
    lfo.setSyncMode (1);
    lfo.setNoteDivision (7);

    EnvelopeSource envelope;
    envelope.setAttack (0.5f);
    envelope.setDecay (1.25f);
    envelope.setSustain (0.4f);
    envelope.setRelease (2.0f);
    envelope.setTriggerNodeId ("0123456789abcdef0123456789abcdef");

    StepSequencerSource steps (5);
    // Gives -1, -0.5, 0, 0.5 and 1, which are exact in float, so the trip through text cannot
    // round them.
    for (int i = 0; i < 5; ++i)
        steps.setStepValue (i, -1.0f + 0.5f * (float) i);
    steps.setRate (3.0f);
    steps.setSmooth (true);
    steps.setSyncMode (1);
    steps.setNoteDivision (2);

    RandomSource random;
    random.setMode (RandomSource::noise);
    random.setRate (4.0f);
    random.setSmoothness (0.75f);

    EnvelopeFollowerSource follower;
    follower.setAttack (0.2f);
    follower.setInputNodeId ("00112233445566778899aabbccddeeff");
    AudioSidechainSource side;
    side.setThreshold (-12.0f);
    side.setMode (AudioSidechainSource::gateMode);
    MacroKnobSource macro;
    macro.setKnobValue (0.75f);
    macro.setMidiCC (21);
    MidiSource midi;
    midi.setMode (MidiSource::pitchBendMode);
    midi.setChannel (16);
    MiniNotationSource pattern;
    pattern.setPatternText ("0 <0.5 1>");
    pattern.setRate (2.0f);
    OscSource osc;
    osc.setAddress ("/a/b");
    osc.setRange (0.0f, 127.0f);
    AutomationSource automation;
    automation.addBreakpoint (0.0, -0.5f);
    automation.addBreakpoint (2.5, 0.75f);
    automation.setInterpolation (AutomationSource::step);

    ModSource* originals[] = { &lfo, &envelope, &steps, &random, &follower, &side, &macro,
                               &midi, &pattern, &osc, &automation };
    for (auto* original : originals)
    {
        // The common fields are changed as well, so the default name and the index -1 cannot pass
        // for restored values.
        original->name = "Renamed " + juce::String (original->getKind());
        original->colourPaletteIndex = 7;

        const auto saved = viaXml (original->toValueTree());
        // The new source starts with its own fresh id, so equal ids below prove that loading
        // replaced it.
        auto restored = makeSource (original->getKind());
        restored->fromValueTree (saved);

        EXPECT_EQ (restored->id, original->id);
        EXPECT_EQ (restored->name, original->name);
        EXPECT_EQ (restored->colourPaletteIndex, 7);
        // Comparing whole trees covers the properties of each kind without naming them. On failure
        // both the saved and the restored XML are printed.
        EXPECT_TRUE (restored->toValueTree().isEquivalentTo (original->toValueTree()))
            << "kind " << original->getKind() << "\n" << saved.toXmlString() << "\n" << restored->toValueTree().toXmlString();
    }

    // The restored fields themselves, not only their saved texts.
    LFOSource lfoBack;
    // Equal trees alone would not show a value that is saved and loaded under the wrong meaning,
    // so the getters are compared with the numbers set above.
    lfoBack.fromValueTree (viaXml (lfo.toValueTree()));
    EXPECT_FLOAT_EQ (lfoBack.getFrequency(), 2.5f);
    EXPECT_EQ (lfoBack.getWaveform(), LFOSource::sawDown);
    EXPECT_FLOAT_EQ (lfoBack.getPhaseOffset(), 0.25f);
    EXPECT_TRUE (lfoBack.isUnipolar());
    EXPECT_EQ (lfoBack.getSyncMode(), 1);
    EXPECT_EQ (lfoBack.getNoteDivision(), 7);

    EnvelopeSource envelopeBack;
    envelopeBack.fromValueTree (viaXml (envelope.toValueTree()));
    EXPECT_FLOAT_EQ (envelopeBack.getAttack(), 0.5f);
    EXPECT_FLOAT_EQ (envelopeBack.getDecay(), 1.25f);
    EXPECT_FLOAT_EQ (envelopeBack.getSustain(), 0.4f);
    EXPECT_FLOAT_EQ (envelopeBack.getRelease(), 2.0f);
    EXPECT_EQ (envelopeBack.getTriggerNodeId(), "0123456789abcdef0123456789abcdef");

    // Starts with one step, so the five steps must come from the tree.
    StepSequencerSource stepsBack (1);
    stepsBack.fromValueTree (viaXml (steps.toValueTree()));
    // Stops here on a wrong count, as the loop below reads five steps.
    ASSERT_EQ (stepsBack.getNumSteps(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (stepsBack.getStepValue (i), -1.0f + 0.5f * (float) i);
    EXPECT_FLOAT_EQ (stepsBack.getRate(), 3.0f);
    EXPECT_TRUE (stepsBack.isSmooth());
    EXPECT_EQ (stepsBack.getSyncMode(), 1);
    EXPECT_EQ (stepsBack.getNoteDivision(), 2);

    RandomSource randomBack;
    randomBack.fromValueTree (viaXml (random.toValueTree()));
    EXPECT_EQ (randomBack.getMode(), RandomSource::noise);
    EXPECT_FLOAT_EQ (randomBack.getRate(), 4.0f);
    EXPECT_FLOAT_EQ (randomBack.getSmoothness(), 0.75f);
}

TEST (ModSource, MissingKeysReadTheirDefaults)
{
    for (int kind : builtKinds)
    {
        auto source = makeSource (kind);
        source->name = "Kept?";
        source->colourPaletteIndex = 4;
        // The tree has the right type but no properties. The name and index set above must be
        // overwritten, not kept.
        source->fromValueTree (juce::ValueTree ("ModSource"));
        EXPECT_EQ (source->name, "") << "a tree without \"name\" gives the empty name";
        EXPECT_TRUE (source->id.isNull()) << "a tree without \"id\" gives the null UUID";
        EXPECT_EQ (source->colourPaletteIndex, -1);
    }

    LFOSource lfo;
    lfo.setFrequency (9.0f);
    lfo.setWaveform (3);
    lfo.setNoteDivision (0);
    lfo.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_FLOAT_EQ (lfo.getFrequency(), 1.0f);
    EXPECT_EQ (lfo.getWaveform(), 0);
    EXPECT_EQ (lfo.getNoteDivision(), 3);

    // The three steps given here must not survive: a missing count reads as 8. The default note
    // division also differs by kind, 9 here against 3 for the LFO.
    StepSequencerSource steps (3);
    steps.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_EQ (steps.getNumSteps(), 8);
    EXPECT_EQ (steps.getNoteDivision(), 9);

    EnvelopeSource envelope;
    envelope.setTriggerNodeId ("abc");
    envelope.setSustain (0.1f);
    envelope.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_EQ (envelope.getTriggerNodeId(), "");
    EXPECT_FLOAT_EQ (envelope.getSustain(), 0.7f);
}

TEST (ModSource, SavedNumbersThatAreNotFiniteTakeTheirDefaults)
{
    struct Case
    {
        int kind;
        const char* key;
        // Reads the setting back as a double, so float and int settings share one table.
        std::function<double (const ModSource&)> read;
        double expected;
    };
    // A cast to a reference throws std::bad_cast on a wrong kind, so a row that pairs a key with
    // the wrong reader fails loudly instead of using a null pointer.
    const auto lfoOf = [] (const ModSource& s) -> const LFOSource& { return dynamic_cast<const LFOSource&> (s); };
    const auto envOf = [] (const ModSource& s) -> const EnvelopeSource& { return dynamic_cast<const EnvelopeSource&> (s); };
    const auto seqOf = [] (const ModSource& s) -> const StepSequencerSource& { return dynamic_cast<const StepSequencerSource&> (s); };
    const auto rndOf = [] (const ModSource& s) -> const RandomSource& { return dynamic_cast<const RandomSource&> (s); };
    // The lambdas hold the cast helpers by reference, so the helpers must be declared first and
    // live as long as this table.
    const Case cases[] = {
        { 0, "frequency", [&] (const ModSource& s) { return (double) lfoOf (s).getFrequency(); }, 1.0 },
        { 0, "phaseOffset", [&] (const ModSource& s) { return (double) lfoOf (s).getPhaseOffset(); }, 0.0 },
        { 1, "attack", [&] (const ModSource& s) { return (double) envOf (s).getAttack(); }, 0.01 },
        { 1, "decay", [&] (const ModSource& s) { return (double) envOf (s).getDecay(); }, 0.1 },
        { 1, "sustain", [&] (const ModSource& s) { return (double) envOf (s).getSustain(); }, 0.7 },
        { 1, "release", [&] (const ModSource& s) { return (double) envOf (s).getRelease(); }, 0.3 },
        { 2, "rate", [&] (const ModSource& s) { return (double) seqOf (s).getRate(); }, 1.0 },
        { 2, "numSteps", [&] (const ModSource& s) { return (double) seqOf (s).getNumSteps(); }, 8.0 },
        { 3, "rate", [&] (const ModSource& s) { return (double) rndOf (s).getRate(); }, 1.0 },
        { 3, "smoothness", [&] (const ModSource& s) { return (double) rndOf (s).getSmoothness(); }, 0.0 },
    };
    for (const auto& c : cases)
        for (const char* text : { "nan", "inf", "-inf", "1e400" })
        {
            auto source = makeSource (c.kind);
            auto tree = viaXml (source->toValueTree());
            // Replaces one value in an otherwise valid tree, so the other keys cannot cause the
            // failure. The second trip through XML hands the text over as a project file would.
            tree.setProperty (c.key, text, nullptr);
            source->fromValueTree (viaXml (tree));
            // The settings are floats: 0.1f widened to double is not equal to 0.1, hence the
            // tolerance.
            EXPECT_NEAR (c.read (*source), c.expected, 1e-6) << c.key << " = " << text;
        }
}

TEST (ModSource, ColourComesFromTheTwelveSourceColours)
{
    LFOSource lfo;
    // Indices wrap by twelve: 14 gives entry 2 and 29 gives 29 - 24 = 5. The initial index -1
    // therefore shows the colour of entry 11.
    const std::pair<int, juce::uint32> cases[] = { { -1, 0xFF80CBC4 }, { 0, 0xFF4FC3F7 }, { 5, 0xFFFFD54F }, { 11, 0xFF80CBC4 },
                                                   { 12, 0xFF4FC3F7 }, { 14, 0xFFF06292 }, { 29, 0xFFFFD54F } };
    for (const auto& [index, expected] : cases)
    {
        lfo.colourPaletteIndex = index;
        EXPECT_EQ (lfo.getColour(), juce::Colour (expected)) << index;
    }
}

TEST (ModSource, KindsWithoutAGeneratorIgnoreSeeds)
{
    EnvelopeSource envelope;
    envelope.noteOn();
    // Four milliseconds lie inside the default attack of 0.01 seconds, so the level is caught in
    // mid-attack, where a restart by setSeed would be visible.
    envelope.advance (0.004);
    const float level = envelope.getValue();
    envelope.setSeed (42);
    EXPECT_EQ (envelope.getValue(), level);
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::attackStage);

    StepSequencerSource steps (4);
    steps.setStepValue (1, 0.5f);
    // At the default rate, beat 1 falls in step 1. Advancing by 0 seconds still picks the step,
    // because it follows the beat and not the elapsed time.
    steps.beat = 1.0;
    steps.advance (0.0);
    steps.setSeed (42);
    EXPECT_EQ (steps.getCurrentStep(), 1);
    EXPECT_FLOAT_EQ (steps.getValue(), 0.5f);
}

TEST (ModSource, ClockThreadOperationsNeitherAllocateNorLock)
{
    LFOSource lfo;
    lfo.setWaveform (LFOSource::sampleAndHold);
    LFOSource syncedLfo;
    syncedLfo.setSyncMode (1);
    syncedLfo.setWaveform (LFOSource::sampleAndHold);
    // All setters run before the check begins, so whatever they allocate or lock is not counted.
    EnvelopeSource envelope;
    envelope.setTriggerNodeId ("0123456789abcdef0123456789abcdef");
    StepSequencerSource steps (16);
    steps.setSmooth (true);
    RandomSource holdRandom, smoothRandom, noiseRandom;
    smoothRandom.setMode (RandomSource::smoothMode);
    noiseRandom.setMode (RandomSource::noise);
    ModSource* sources[] = { &lfo, &syncedLfo, &envelope, &steps, &holdRandom, &smoothRandom, &noiseRandom };
    // Building a juce::String can allocate, so the ids are made ahead of the check. Each source
    // gets all of them, which also covers ids it does not know.
    const juce::String paramIds[] = { "frequency", "attack", "sustain", "rate", "smoothness", "unknown" };

    // Collects the values read, so the reads have a use and one NaN or infinity in them shows at
    // the end.
    float sink = 0.0f;
    orvel::test::ScopedRealtimeCheck check;
    for (int tick = 0; tick < 400; ++tick)
    {
        for (auto* source : sources)
        {
            // Over 400 ticks the beat runs from 0 to about 14.8, so beat and cycle boundaries are
            // crossed many times.
            source->beat = tick * 0.037;
            source->tempo = 120.0;
            source->advance (0.008);
            sink += source->getValue() + source->getValueAtRate (0.5f) + source->getValueAtRate (3.0f);
            // Clearing before adding keeps each offset at 0.01. Without it the offsets would grow
            // to 4 over the run.
            source->clearSourceParamModulation();
            for (const auto& id : paramIds)
                source->addSourceParamModulation (id, 0.01f);
            // Notes start on ticks 0, 50, 100 and so on and end 25 ticks later, which is 25 *
            // 0.008 = 0.2 seconds. Sources get the calls whether or not they use notes.
            if (tick % 50 == 0)
            {
                source->noteOn();
                source->setSeed ((std::uint64_t) tick);
            }
            if (tick % 50 == 25)
                source->noteOff();
        }
        // Runs on ticks 99, 199, 299 and 399. Syncing comes before the reset, so both calls meet
        // sources in mid-run.
        if (tick % 100 == 99)
        {
            lfo.syncToTransport (tick * 0.5, 100.0);
            syncedLfo.syncToTransport (tick * 0.5, 100.0);
            steps.syncToTransport (tick * 0.5, 100.0);
            holdRandom.syncToTransport (tick * 0.5, 100.0);
            for (auto* source : sources)
                source->reset();
        }
    }
    // Counting ends before the assertions, whose own work could allocate or lock.
    check.stop();
    EXPECT_TRUE (std::isfinite (sink));
    // The count is asserted only where the guard can count heap calls; elsewhere a zero would
    // prove nothing.
    if (orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
    {
        EXPECT_EQ (check.allocations(), 0u);
    }
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
}

TEST (ModSource, InputAndLevelDrivenKindsNeitherAllocateNorLockOnTheClock)
{
    // Declared before the two sources that are given its address, so it is destroyed after them.
    engine::LevelMeasurer measurer;
    EnvelopeFollowerSource follower;
    follower.attachLevelMeasurer (&measurer);
    AudioSidechainSource side;
    side.attachLevelMeasurer (&measurer);
    MacroKnobSource macro;
    macro.setCentred (true);
    MidiSource controller, velocity, bend;
    // Must match the controller number sent in the loop, or the handler would only exercise its
    // path for other controllers.
    controller.setCCNumber (74);
    controller.setSmoothing (0.5f);
    velocity.setMode (MidiSource::velocityMode);
    bend.setMode (MidiSource::pitchBendMode);
    OscSource osc;
    osc.setAddress ("/x");
    osc.setSmoothing (0.3f);
    MiniNotationSource sequence, alternation, signal;
    sequence.setPatternText ("0 0.25 [0.5 0.75]");
    alternation.setPatternText ("<0 0.5 1>");
    signal.setPatternText ("sine");
    signal.setSmoothing (0.5f);
    AutomationSource automation;
    automation.addBreakpoint (0.0, 0.0f);
    automation.addBreakpoint (8.0, 1.0f);
    automation.setInterpolation (AutomationSource::smooth);
    AutomationSource recorder;
    // Recording starts outside the check. Recording in the loop must then find its room ready, as
    // growing the storage there would count as an allocation.
    recorder.startRecording();

    ModSource* sources[] = { &follower, &side, &macro, &controller, &velocity, &bend, &osc,
                             &sequence, &alternation, &signal, &automation, &recorder };
    const juce::String paramIds[] = { "attack", "threshold", "value", "smoothing", "rate", "unknown" };
    // Only the first address matches the one set on the OSC source, so alternating them covers
    // both the accepted and the ignored message.
    const juce::String oscAddress ("/x"), otherAddress ("/y");

    float sink = 0.0f;
    orvel::test::ScopedRealtimeCheck check;
    for (int tick = 0; tick < 400; ++tick)
    {
        // The first peak cycles through 0 to 0.6 in steps of 0.1, so the level keeps rising and
        // falling for the two sources that read the measurer.
        const float peaks[] = { (float) (tick % 7) * 0.1f, 0.05f };
        measurer.processPeaks (peaks, 2);
        controller.handleController (74, tick % 128, 1);
        velocity.handleNoteOn (60, true, 0.5f);
        // The largest value is 399 * 40 = 15960, inside the 14-bit pitch bend range of 0..16383.
        bend.handlePitchBend (tick * 40, 2);
        osc.handleValue (tick % 2 == 0 ? oscAddress : otherAddress, (float) tick * 0.01f);
        // The positions rise by 0.05 and never repeat, so each tick should leave a breakpoint of
        // its own.
        recorder.recordValue (tick * 0.05, (float) (tick % 10) * 0.1f);

        for (auto* source : sources)
        {
            source->beat = tick * 0.037;
            source->tempo = 120.0;
            source->advance (0.008);
            sink += source->getValue() + source->getValueAtRate (2.0f);
            source->clearSourceParamModulation();
            for (const auto& id : paramIds)
                source->addSourceParamModulation (id, 0.01f);
        }
        if (tick % 100 == 99)
        {
            sequence.syncToTransport (tick * 0.5, 100.0);
            automation.syncToTransport (tick * 0.5, 100.0);
            // The recorder is among these sources, so a reset in the middle of recording must not
            // drop its breakpoints.
            for (auto* source : sources)
                source->reset();
        }
    }
    check.stop();
    EXPECT_TRUE (std::isfinite (sink));
    // One breakpoint per tick, kept across four resets.
    EXPECT_EQ (recorder.getNumBreakpoints(), 400);
    if (orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
    {
        EXPECT_EQ (check.allocations(), 0u);
    }
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
}

TEST (ModSource, StructuralChangesWaitForTheMatrixLock)
{
    // Declared before the sources, which keep a pointer to it, so it outlives them.
    juce::SpinLock matrixLock;
    StepSequencerSource steps (8);
    EnvelopeSource envelope;
    steps.setMatrixLock (&matrixLock);
    envelope.setMatrixLock (&matrixLock);
    EXPECT_EQ (steps.getMatrixLock(), &matrixLock);

    std::atomic<bool> finished { false };
    // Declared outside the locked block, so the thread can be joined after the lock is released.
    std::thread editor;
    {
        const juce::SpinLock::ScopedLockType held (matrixLock);
        // The lambda uses the locals by reference, which holds because the thread is joined before
        // they go out of scope. The first setter should block here until the lock is free.
        editor = std::thread ([&]
        {
            steps.setNumSteps (3);
            envelope.setTriggerNodeId ("node");
            finished = true;
        });
        // Gives the thread time to reach the lock. If it starts late the flag is still false, so a
        // slow machine cannot make the check fail.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        EXPECT_FALSE (finished.load()) << "the edit ran while the matrix lock was held";
        // Reading the count must not take the lock: a juce::SpinLock is not re-entrant, so this
        // thread would wait for itself.
        EXPECT_EQ (steps.getNumSteps(), 8);
    }
    // Joining inside the block above would deadlock, with the editor waiting for the lock and this
    // thread waiting for the editor.
    editor.join();
    EXPECT_TRUE (finished.load());
    EXPECT_EQ (steps.getNumSteps(), 3);
    EXPECT_EQ (envelope.getTriggerNodeId(), "node");
}

} // namespace modSourceTest
