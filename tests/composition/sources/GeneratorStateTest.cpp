/*
 * Checks how a Generator saves its states to a ValueTree, reads them back, and behaves when states
 * are added, removed or switched. The saved-form tests inspect the tree from saveState, or change
 * it, often pass it through XML text, and hand it to restoreState on another Generator whose
 * records are then read with getState. The state tests call the Generator directly, and those
 * about sounding notes start from a fixture that has already played 2.5 beats. Rule setters write
 * to the active state, so the order of setActiveState and the setters decides which record a test
 * fills.
 */
#include "composition/sources/GeneratorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace generatorStateTest
{

using orvel::Generator;
using orvel::GeneratorState;
using orvel::test::NoteRecorder;
using orvel::test::runFor;

namespace
{
// After the round trip the properties hold text instead of numbers and booleans. This is what
// restoreState meets when a tree comes from XML, so its conversions are exercised too.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

// Picks the State by its position among the children, not by its "index" property. A ValueTree is
// a handle to shared data, so setting a property on the result changes the tree that was passed
// in.
juce::ValueTree stateTree (const juce::ValueTree& nodeTree, int index)
{
    return nodeTree.getChildWithName ("States").getChild (index);
}

/** A saved Generator tree with one state whose rule child holds the given properties. */
juce::ValueTree treeWithRule (const char* ruleType, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The source is a default Generator, so whatever the properties do not name keeps its default
    // value.
    Generator source;
    auto tree = source.saveState();
    // ruleType must name a rule child that saveState writes: getChildWithName gives an invalid
    // tree for an unknown name, and the properties would have nowhere to go.
    auto rule = stateTree (tree, 0).getChildWithName (ruleType);
    for (const auto& [key, value] : properties)
        rule.setProperty (key, value, nullptr);
    return throughXml (tree);
}
} // namespace

//==============================================================================
TEST (GeneratorSavedForm, FreshGeneratorWritesOneDefaultState)
{
    Generator generator;
    const auto tree = generator.saveState();

    EXPECT_EQ (tree.getType().toString(), "CompositionNode");
    EXPECT_EQ ((int) tree["type"], 1);
    EXPECT_EQ (tree["name"].toString(), "Generator");
    EXPECT_EQ (tree["nodeType"].toString(), "Generator");
    EXPECT_EQ ((double) tree["loopLength"], 4.0);
    EXPECT_FALSE ((bool) tree["followConductor"]);

    const auto states = tree.getChildWithName ("States");
    ASSERT_TRUE (states.isValid());
    EXPECT_EQ ((int) states["numStates"], 1);
    EXPECT_EQ ((int) states["activeState"], 0);
    ASSERT_EQ (states.getNumChildren(), 1);

    const auto state = states.getChild (0);
    EXPECT_EQ (state.getType().toString(), "State");
    EXPECT_EQ ((int) state["index"], 0);
    EXPECT_TRUE (state.hasProperty ("humanization"));

    // The checks below fetch rules by position, so this order also fixes what getChild (0) to
    // getChild (3) mean: scale, rhythm, harmony and dynamics.
    const char* order[] = { "ScaleRule", "RhythmRule", "HarmonyRule", "DynamicsRule", "ContourRule", "MotiveRule", "PhraseRule" };
    ASSERT_EQ (state.getNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (state.getChild (i).getType().toString(), order[i]);

    // The weights share one property as comma-separated text with three decimals, so 0.5 becomes
    // "0.500".
    EXPECT_EQ (state.getChild (0)["degreeWeights"].toString(), "1.000,0.500,0.700,0.600,0.600,0.800,0.500,0.300");
    EXPECT_EQ (state.getChild (0)["scaleName"].toString(), "Major");
    EXPECT_EQ ((int) state.getChild (0)["rootNote"], 60);

    const auto dynamics = state.getChild (3);
    // The count of four, together with the absent keys, shows that expression ranges left at their
    // defaults add nothing to the tree.
    EXPECT_EQ (dynamics.getNumProperties(), 4);
    for (const char* key : { "pressureMin", "pressureMax", "slideMin", "slideMax", "pitchBendMin", "pitchBendMax" })
        EXPECT_FALSE (dynamics.hasProperty (key)) << key;

    // Keys of each rule in the order of its record.
    const auto rhythm = state.getChild (1);
    const char* rhythmKeys[] = { "patternName", "noteProbability", "restProbability", "source", "lSystemPreset",
                                 "lSystemIterations", "densityCurveShape", "densitySteps", "outerHits", "outerSteps",
                                 "innerHits", "innerSteps" };
    // The exact count catches an added key that the name loop below would not reach.
    ASSERT_EQ (rhythm.getNumProperties(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (rhythm.getPropertyName (i).toString(), rhythmKeys[i]);
    EXPECT_FALSE (rhythm.hasProperty ("durations"));
    EXPECT_FALSE (state.getChild (2).hasProperty ("progressionStep"));
}

TEST (GeneratorSavedForm, ExpressionRangesAreWrittenOnlyWhenUsed)
{
    // The flags say which pairs of keys must appear. Bend can reach below zero, so the first row,
    // from -0.5 to 0.0, counts as used although its maximum is zero; the third row counts through
    // its maximum of 0.3 alone.
    struct Case { float pressureMax, slideMax, bendMin, bendMax; bool pressure, slide, bend; };
    const Case cases[] = {
        { 0.0f, 0.0f, -0.5f, 0.0f, false, false, true },
        { 0.4f, 0.0f, 0.0f, 0.0f, true, false, false },
        { 0.0f, 0.2f, 0.0f, 0.3f, false, true, true },
    };

    for (const auto& c : cases)
    {
        Generator generator;
        orvel::DynamicsRule rule;
        rule.pressureMax = c.pressureMax;
        rule.slideMax = c.slideMax;
        rule.pitchBendMin = c.bendMin;
        rule.pitchBendMax = c.bendMax;
        generator.setDynamicsRule (rule);

        const auto dynamics = stateTree (generator.saveState(), 0).getChildWithName ("DynamicsRule");
        EXPECT_EQ (dynamics.hasProperty ("pressureMin") && dynamics.hasProperty ("pressureMax"), c.pressure);
        EXPECT_EQ (dynamics.hasProperty ("slideMin") && dynamics.hasProperty ("slideMax"), c.slide);
        EXPECT_EQ (dynamics.hasProperty ("pitchBendMin") && dynamics.hasProperty ("pitchBendMax"), c.bend);
        if (c.bend)
        {
            // The tree holds a double, so the value is narrowed to float before it is compared
            // with the float that went in.
            EXPECT_FLOAT_EQ ((float) (double) dynamics["pitchBendMin"], c.bendMin);
        }
    }
}

TEST (GeneratorSavedForm, SaveRestoreSaveThroughXmlIsIdentical)
{
    Generator original;
    // This seed needs 48 bits, so saving or reading it as a 32-bit number would change it.
    original.setRandomSeed (0xDEADBEEFCAFEull);
    original.loopLength = 6.5;
    original.followConductor = true;
    original.setParameterValue ("density", 0.37f);

    orvel::ScaleRule scale;
    scale.scaleName = "Dorian";
    scale.rootNote = 62;
    scale.degreeWeights = { 0.1f, 0.25f, 1.0f };
    original.setScaleRule (scale);

    // The Dorian scale is set before the copy, so state 1 inherits it. addState then appends a
    // default state, and the rules below go to that one because it is made active first.
    ASSERT_EQ (original.duplicateState (0), 1);
    ASSERT_EQ (original.addState(), 2);
    original.setActiveState (2);

    orvel::RhythmRule rhythm;
    rhythm.source = 3;
    rhythm.outerHits = 5;
    rhythm.densityCurveShape = 0.33f;
    original.setRhythmRule (rhythm);
    orvel::HarmonyRule harmony;
    harmony.useChordProgression = true;
    harmony.templateIndex = 5;
    harmony.chordToneBias = 0.45f;
    original.setHarmonyRule (harmony);
    orvel::DynamicsRule dynamics;
    dynamics.slideMin = 0.1f;
    dynamics.slideMax = 0.7f;
    original.setDynamicsRule (dynamics);
    orvel::MotiveRule motive;
    motive.motiveLength = 7;
    motive.developmentMode = 3;
    original.setMotiveRule (motive);
    // Restoring copies the rule's motive length into the parameter. If the parameter still held
    // its default of 4 while the rule says 7, the restored Generator would hold 7 for both and its
    // text would differ from the first.
    original.setParameterValue ("motiveLength", 7.0f);   // the editor sets both

    const auto firstXml = original.saveState().toXmlString();

    Generator restored;
    restored.restoreState (juce::ValueTree::fromXml (firstXml));
    // Comparing whole texts covers the order of children and keys and the number format as well as
    // the values, so a property lost or altered on reading shows up here.
    EXPECT_EQ (restored.saveState().toXmlString(), firstXml);

    EXPECT_EQ (restored.getNumStates(), 3);
    EXPECT_EQ (restored.getActiveState(), 2);
    EXPECT_EQ (restored.getState (1).scale.scaleName, "Dorian");
    EXPECT_EQ (restored.getState (2).rhythm.outerHits, 5);
    EXPECT_EQ (restored.getRandomSeed(), 0xDEADBEEFCAFEull);
    EXPECT_EQ (restored.findParameter ("motiveLength")->getValue(), 7.0f);
}

TEST (GeneratorSavedForm, StateCountAndIndexAreClamped)
{
    // The count is brought into 1 to 16, and the index is limited by the count after that
    // clamping. For { 3, 9 } the last index is 2; for { -7, 5 } the count becomes 1, which leaves
    // index 0.
    struct Case { int numStates, activeState, expectedStates, expectedActive; };
    const Case cases[] = { { 40, 0, 16, 0 }, { 3, 9, 3, 2 }, { 3, -4, 3, 0 }, { 0, 0, 1, 0 }, { -7, 5, 1, 0 } };

    for (const auto& c : cases)
    {
        Generator source;
        auto tree = source.saveState();
        auto states = tree.getChildWithName ("States");
        // The tree still has a single State child, so the restored count has to come from this
        // property and not from the number of children.
        states.setProperty ("numStates", c.numStates, nullptr);
        states.setProperty ("activeState", c.activeState, nullptr);

        Generator generator;
        generator.restoreState (throughXml (tree));
        EXPECT_EQ (generator.getNumStates(), c.expectedStates) << c.numStates;
        EXPECT_EQ (generator.getActiveState(), c.expectedActive) << c.activeState;
    }
}

TEST (GeneratorSavedForm, StatesAreMatchedByIndexAndMissingOnesKeepTheirContent)
{
    Generator source;
    // Adding a state leaves state 0 active, which is why the setter below writes there.
    source.addState();
    orvel::ScaleRule scale;
    scale.scaleName = "Lydian";
    source.setScaleRule (scale);   // state 0
    auto tree = source.saveState();

    // Swap the two State children: reading goes by "index", not by order.
    auto states = tree.getChildWithName ("States");
    // After the move the child with index 1 stands first. If position decided, "Lydian" would land
    // in state 1.
    states.moveChild (1, 0, nullptr);
    states.setProperty ("numStates", 3, nullptr);

    Generator generator;
    orvel::ScaleRule kept;
    // The receiving Generator gets a scale of its own in its third record, so the last check can
    // tell kept content from a default, which would read "Major".
    kept.scaleName = "Locrian";
    generator.addState();
    generator.addState();
    generator.setActiveState (2);
    generator.setScaleRule (kept);
    generator.restoreState (throughXml (tree));

    EXPECT_EQ (generator.getState (0).scale.scaleName, "Lydian");
    EXPECT_EQ (generator.getState (1).scale.scaleName, "Major");
    EXPECT_EQ (generator.getState (2).scale.scaleName, "Locrian");   // no child with index 2
}

TEST (GeneratorSavedForm, RestoredRulesSetTheirParameters)
{
    // The parameter's range ends at 2 and 8, so a rule value of 12 arrives as 8 and -3 arrives as
    // 2.
    struct Case { int savedLength; float parameterValue; };
    for (const auto& c : { Case { 6, 6.0f }, Case { 12, 8.0f }, Case { -3, 2.0f } })
    {
        auto tree = treeWithRule ("MotiveRule", { { "motiveLength", c.savedLength }, { "variationAmount", 0.9 },
                                                  { "developmentProbability", 0.15 } });
        auto params = tree.getChildWithName ("Parameters");
        // The saved parameter is given a conflicting 3.0. The expected 6, 8 and 2 can then come
        // only from the rule, which shows that the rule wins. The loop variable is a copied
        // handle, and setting through it still changes the tree.
        for (auto param : params)
            if (param["id"].toString() == "motiveLength")
                param.setProperty ("value", 3.0, nullptr);
        stateTree (tree, 0).getChildWithName ("HarmonyRule").setProperty ("voiceLeadingStrength", 0.2, nullptr);

        Generator generator;
        generator.restoreState (tree);
        EXPECT_EQ (generator.findParameter ("motiveLength")->getValue(), c.parameterValue);
        EXPECT_FLOAT_EQ (generator.findParameter ("variationAmount")->getValue(), 0.9f);
        // The rule's key is developmentProbability but the parameter's id is developmentProb, so
        // the two cannot be matched by equal names.
        EXPECT_FLOAT_EQ (generator.findParameter ("developmentProb")->getValue(), 0.15f);
        EXPECT_FLOAT_EQ (generator.findParameter ("voiceLeadingStrength")->getValue(), 0.2f);
    }
}

TEST (GeneratorSavedForm, OlderTreeWithoutStatesReadsItsRulesIntoStateZero)
{
    Generator source;
    auto tree = source.saveState();
    // In this layout the rule children and the humanization value sit directly on the root, and
    // restoreState has to look for them there once "States" is gone.
    tree.removeChild (tree.getChildWithName ("States"), nullptr);
    juce::ValueTree scale ("ScaleRule");
    scale.setProperty ("scaleName", "Phrygian", nullptr);
    scale.setProperty ("rootNote", 64, nullptr);
    tree.appendChild (scale, nullptr);
    tree.setProperty ("humanization", 0.25, nullptr);

    Generator generator;
    // Two states with the second one active give the restore something to undo: the count must
    // fall to 1, and an active index left at 1 would then point past the end.
    generator.addState();
    generator.setActiveState (1);
    generator.restoreState (throughXml (tree));

    EXPECT_EQ (generator.getNumStates(), 1);
    EXPECT_EQ (generator.getActiveState(), 0);
    EXPECT_EQ (generator.getState (0).scale.scaleName, "Phrygian");
    EXPECT_EQ (generator.getState (0).scale.rootNote, 64);
    EXPECT_EQ (generator.getState (0).scale.octaveRange, 2);   // missing key: the default
    EXPECT_FLOAT_EQ (generator.getState (0).humanization, 0.25f);
}

TEST (GeneratorSavedForm, DamagedValuesAreClampedOrDefaulted)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The read function turns an int or float field into a double, so one table can hold fields of
    // both kinds.
    struct Case { const char* rule; const char* key; juce::var saved; std::function<double (const GeneratorState&)> read; double expected; };
    // Finite numbers outside a range go to its nearest end: 40 iterations become 6 and -3 becomes
    // 0. NaN, infinities and text that is no number have no nearest end, so a fixed fallback is
    // used: for baseOctave "lots" gives 4, while -50 gives 0.
    const Case cases[] = {
        { "RhythmRule", "lSystemIterations", 40, [] (auto& s) { return s.rhythm.lSystemIterations; }, 6 },
        { "RhythmRule", "lSystemIterations", -3, [] (auto& s) { return s.rhythm.lSystemIterations; }, 0 },
        { "RhythmRule", "densitySteps", 100000, [] (auto& s) { return s.rhythm.densitySteps; }, 32 },
        { "RhythmRule", "densitySteps", 1, [] (auto& s) { return s.rhythm.densitySteps; }, 4 },
        { "RhythmRule", "outerHits", 99, [] (auto& s) { return s.rhythm.outerHits; }, 16 },
        { "RhythmRule", "outerSteps", 0, [] (auto& s) { return s.rhythm.outerSteps; }, 1 },
        { "RhythmRule", "innerHits", -5, [] (auto& s) { return s.rhythm.innerHits; }, 1 },
        { "RhythmRule", "innerSteps", 2000000000, [] (auto& s) { return s.rhythm.innerSteps; }, 16 },
        { "RhythmRule", "noteProbability", nan, [] (auto& s) { return s.rhythm.noteProbability; }, 0.8f },
        { "RhythmRule", "densityCurveShape", "inf", [] (auto& s) { return s.rhythm.densityCurveShape; }, 0.5f },
        { "ScaleRule", "octaveRange", 1000, [] (auto& s) { return s.scale.octaveRange; }, 11 },
        { "ScaleRule", "baseOctave", -50, [] (auto& s) { return s.scale.baseOctave; }, 0 },
        { "ScaleRule", "baseOctave", "lots", [] (auto& s) { return s.scale.baseOctave; }, 4 },
        { "HarmonyRule", "currentChordDegree", 12, [] (auto& s) { return s.harmony.currentChordDegree; }, 7 },
        { "HarmonyRule", "chordToneBias", "nan", [] (auto& s) { return s.harmony.chordToneBias; }, 0 },
        { "PhraseRule", "phraseLength", nan, [] (auto& s) { return s.phrase.phraseLength; }, 4 },
        { "PhraseRule", "phraseLength", 1.0e300, [] (auto& s) { return s.phrase.phraseLength; }, 16 },
        { "PhraseRule", "phraseLength", -1.0, [] (auto& s) { return s.phrase.phraseLength; }, 1 },
        { "PhraseRule", "restBetweenPhrases", "1.7976931348623157e308", [] (auto& s) { return s.phrase.restBetweenPhrases; }, 4 },
        { "PhraseRule", "restBetweenPhrases", -2.5, [] (auto& s) { return s.phrase.restBetweenPhrases; }, 0 },
        { "DynamicsRule", "velocityRange", "-inf", [] (auto& s) { return s.dynamics.velocityRange; }, 0.3f },
    };

    for (const auto& c : cases)
    {
        // A new Generator for each case means that a fallback value cannot be left over from the
        // case before.
        Generator generator;
        generator.restoreState (treeWithRule (c.rule, { { c.key, c.saved } }));
        // Float expectations such as 0.8f widen to double just as the stored float does, so they
        // match. The double literal 0.8 is a different number and would fail.
        EXPECT_DOUBLE_EQ (c.read (generator.getState (0)), c.expected) << c.rule << "." << c.key << " = " << c.saved.toString();
    }
}

TEST (GeneratorSavedForm, DegreeWeightTextIsReadPieceByPiece)
{
    struct Case { const char* text; std::vector<float> expected; };
    // A bad piece keeps its place in the list. In the second text 2 is clamped to 1 and -1 to 0,
    // and "abc" and "nan" become 0 instead of being skipped, so 0.5 is still the fifth weight.
    const Case cases[] = {
        { "0.250,1.000,0.000", { 0.25f, 1.0f, 0.0f } },
        { "2,-1,abc,nan,0.5", { 1.0f, 0.0f, 0.0f, 0.0f, 0.5f } },
        { "", { 1.0f, 0.5f, 0.7f, 0.6f, 0.6f, 0.8f, 0.5f, 0.3f } },   // empty text keeps the weights
    };

    for (const auto& c : cases)
    {
        Generator generator;
        generator.restoreState (treeWithRule ("ScaleRule", { { "degreeWeights", c.text } }));
        EXPECT_EQ (generator.getState (0).scale.degreeWeights, c.expected) << c.text;
    }

    // A list far longer than any scale is cut.
    juce::StringArray many;
    for (int i = 0; i < 100000; ++i)
        many.add ("0.5");
    Generator generator;
    generator.restoreState (treeWithRule ("ScaleRule", { { "degreeWeights", many.joinIntoString (",") } }));
    // This sets an upper bound of 64 entries and leaves the exact limit open.
    EXPECT_LE (generator.getState (0).scale.degreeWeights.size(), 64u);
}

TEST (GeneratorSavedForm, AbsurdRestoredRulesStillGenerateQuickly)
{
    // No time is measured: an iteration count used as given would show as a test that hardly ends.
    auto tree = treeWithRule ("RhythmRule", { { "source", 1 }, { "lSystemIterations", 2000000000 } });
    // These edits come after the XML round trip, so restoreState gets real numbers here and text
    // for the rhythm properties above.
    auto scale = stateTree (tree, 0).getChildWithName ("ScaleRule");
    scale.setProperty ("scaleName", "major", nullptr);          // unknown: plays as "Major"
    scale.setProperty ("octaveRange", 2000000000, nullptr);
    scale.setProperty ("baseOctave", 2000000000, nullptr);
    scale.setProperty ("degreeWeights", "nan,nan,-5", nullptr);
    stateTree (tree, 0).getChildWithName ("PhraseRule").setProperty ("phraseLength", -1.0, nullptr);
    stateTree (tree, 0).getChildWithName ("ContourRule").setProperty ("phraseLength", 0, nullptr);
    stateTree (tree, 0).getChildWithName ("ContourRule").setProperty ("shape", 6, nullptr);

    Generator generator;
    generator.restoreState (tree);
    generator.setRandomSeed (7);
    generator.reset();
    NoteRecorder recorder;
    recorder.attach (generator);
    // With the default step of 0.01 this makes 6400 ticks.
    runFor (generator, 64.0);

    const auto notes = recorder.noteOns();
    // Without this check the pitch loop below would also pass on an empty list.
    EXPECT_FALSE (notes.empty());
    for (const auto& e : notes)
    {
        EXPECT_GE (e.pitch, 0);
        EXPECT_LE (e.pitch, 127);
    }
}

//==============================================================================
TEST (GeneratorStates, AddAndDuplicateStopAtSixteen)
{
    Generator generator;
    // A copy needs a source that is in use, and a fresh Generator has just state 0, so both calls
    // report -1.
    EXPECT_EQ (generator.duplicateState (3), -1);
    EXPECT_EQ (generator.duplicateState (-1), -1);

    orvel::ScaleRule scale;
    scale.scaleName = "Dorian";
    generator.setScaleRule (scale);
    // New states go to the end and their index is returned. The active index stays at 0, so
    // setters would still address the first state.
    EXPECT_EQ (generator.duplicateState (0), 1);
    EXPECT_EQ (generator.getState (1).scale.scaleName, "Dorian");
    EXPECT_EQ (generator.addState(), 2);
    EXPECT_EQ (generator.getState (2).scale.scaleName, "Major");
    EXPECT_EQ (generator.getActiveState(), 0);

    EXPECT_EQ (generator.duplicateState (3), -1);   // index 3 with 3 states
    // Starting from 3 states this adds 13. At the limit both calls report -1 and the count stays
    // at 16.
    while (generator.getNumStates() < 16)
        generator.addState();
    EXPECT_EQ (generator.addState(), -1);
    EXPECT_EQ (generator.duplicateState (0), -1);
    EXPECT_EQ (generator.getNumStates(), 16);
}

TEST (GeneratorStates, SettersChangeOnlyTheActiveState)
{
    Generator generator;
    generator.addState();
    generator.setActiveState (1);
    orvel::ContourRule contour;
    // Shape 3 differs from the default 0, so reading 0 from the first state proves that it was not
    // touched.
    contour.shape = 3;
    generator.setContourRule (contour);

    EXPECT_EQ (generator.getState (1).contour.shape, 3);
    EXPECT_EQ (generator.getState (0).contour.shape, 0);
    EXPECT_EQ (generator.findParameter ("motiveLength")->getValue(), 4.0f);
}

namespace
{
/** A Generator with five states told apart by their root notes, and some sounding notes. */
struct FiveStates
{
    Generator generator;
    // The callback set by attach holds the address of this recorder, so a FiveStates must stay
    // where it was built. A copy's generator would still write to the first recorder.
    NoteRecorder recorder;

    explicit FiveStates (int active)
    {
        for (int i = 1; i < 5; ++i)
            generator.addState();
        for (int i = 0; i < 5; ++i)
        {
            generator.setActiveState (i);
            orvel::ScaleRule scale;
            // The roots run from 60 to 64, so a root tells which original state a record came from
            // after indices have shifted.
            scale.rootNote = 60 + i;
            generator.setScaleRule (scale);
        }
        // The state is chosen before playing, since a switch releases notes and takes the position
        // back to 0.
        generator.setActiveState (active);
        generator.setParameterValue ("density", 1.0f);
        // Together with full density, the long duration lets notes started during the 2.5 beats
        // still sound at the end. Tests that rely on this assert a positive activity count first.
        generator.setParameterValue ("duration", 4.0f);
        recorder.attach (generator);
        runFor (generator, 2.5);
        // Dropping the events of the run leaves offs() counting just what the tested call sends.
        recorder.events.clear();
    }

    int offs() const
    {
        int n = 0;
        for (const auto& e : recorder.events)
            n += e.isNoteOn ? 0 : 1;
        return n;
    }
};
} // namespace

TEST (GeneratorStates, RemovingAStateBeforeTheActiveOneKeepsTheSameRulesActive)
{
    FiveStates five (3);
    // State 3 slides down to index 2 and the active index must follow it. Root 60 + 3 = 63 shows
    // that the same rules are active, and a position above 2.0 shows that the run was not
    // restarted.
    five.generator.removeState (1);
    EXPECT_EQ (five.generator.getNumStates(), 4);
    EXPECT_EQ (five.generator.getActiveState(), 2);
    EXPECT_EQ (five.generator.getState (2).scale.rootNote, 63);
    EXPECT_EQ (five.offs(), 0);
    EXPECT_GT (five.generator.getPosition(), 2.0);
}

TEST (GeneratorStates, RemovingTheActiveLastStateActivatesThePreviousWithoutRelease)
{
    FiveStates five (4);
    ASSERT_GT (five.generator.getActivityCount(), 0);
    // No later state can slide into index 4, so the active index steps back to 3. The notes
    // already sent keep sounding under the new rules.
    five.generator.removeState (4);
    EXPECT_EQ (five.generator.getActiveState(), 3);
    EXPECT_EQ (five.generator.getState (3).scale.rootNote, 63);
    EXPECT_EQ (five.offs(), 0);
    EXPECT_GT (five.generator.getActivityCount(), 0);
}

TEST (GeneratorStates, RemovingTheActiveStateReleasesNotesAndRestarts)
{
    FiveStates five (0);
    // The count is read before the removal, which brings it to zero.
    const int sounding = five.generator.getActivityCount();
    ASSERT_GT (sounding, 0);
    five.generator.removeState (0);

    EXPECT_EQ (five.generator.getActiveState(), 0);
    // The former state 1 has slid into index 0. The active index is the same number as before but
    // now means other rules, so the run has to start over.
    EXPECT_EQ (five.generator.getState (0).scale.rootNote, 61);
    EXPECT_EQ (five.offs(), sounding);
    EXPECT_EQ (five.generator.getActivityCount(), 0);
    EXPECT_EQ (five.generator.getPosition(), 0.0);
    for (const auto& e : five.recorder.events)
        EXPECT_NEAR (e.sourcePosition, 2.5, 1e-9);
}

TEST (GeneratorStates, RemoveIgnoresBadIndicesAndTheLastState)
{
    Generator generator;
    // At least one state must remain, so removing the sole one changes nothing.
    generator.removeState (0);
    EXPECT_EQ (generator.getNumStates(), 1);
    generator.addState();
    // With two states, index 2 is the first one past the end.
    generator.removeState (2);
    generator.removeState (-1);
    EXPECT_EQ (generator.getNumStates(), 2);
}

TEST (GeneratorStates, SwitchingReleasesSentNotesAndRestartsTheRun)
{
    FiveStates five (0);
    const int sounding = five.generator.getActivityCount();
    ASSERT_GT (sounding, 0);

    five.generator.setActiveState (0);   // same state: nothing happens
    EXPECT_EQ (five.offs(), 0);
    five.generator.setActiveState (9);   // out of range: nothing happens
    EXPECT_EQ (five.offs(), 0);

    five.generator.setActiveState (2);
    // One note-off for each sounding note means that none is left hanging and none is released
    // twice.
    EXPECT_EQ (five.offs(), sounding);
    EXPECT_EQ (five.generator.getActiveState(), 2);
    EXPECT_EQ (five.generator.getPosition(), 0.0);
    EXPECT_EQ (five.generator.getActivityCount(), 0);
    EXPECT_EQ (five.generator.getMotiveBaseDegree(), 0);
}

TEST (GeneratorStates, MasterKeyChangesEveryStateInUseOnly)
{
    Generator generator;
    generator.addState();
    generator.addState();
    generator.removeState (2);   // record 2 keeps its content but is not in use

    generator.applyMasterKey ("Dorian", 62);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (generator.getState (i).scale.scaleName, "Dorian");
        EXPECT_EQ (generator.getState (i).scale.rootNote, 62);
    }
    // Index 2 can still be read although two states are in use. "Major" and 60 are the defaults,
    // so the key change skipped this record.
    EXPECT_EQ (generator.getState (2).scale.scaleName, "Major");
    EXPECT_EQ (generator.getState (2).scale.rootNote, 60);
}

} // namespace generatorStateTest
