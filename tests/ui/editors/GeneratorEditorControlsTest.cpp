// Every control of the Generator editor, moved by synthesized mouse and key events, writes exactly
// the fields of its own row, once, and opening the editor writes nothing; on a plain Generator and
// on one holding values its controls cannot show.

#include "ui/editors/GeneratorEditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::generatorEditorControlsTest
{

using Panel = GeneratorEditorPanel;

// One row of the table that runTable walks: how to reach a control and which stored fields its
// move may touch. The field names are the keys that editableFieldsOf reports, so a renamed key
// must be changed here too.
struct ControlRow
{
    const char* name;
    int page;
    int source;                                    // the rhythm source the control needs; -1 any
    // A function instead of a reference, because runTable opens a fresh panel for each row and the
    // control does not exist yet when the table is built.
    std::function<juce::Component& (Panel&)> control;
    std::set<juce::String> fields;                 // every field the move must change, and no other
    std::set<juce::String> mayChange = {};         // fields the move may also change
};

// i must be below the number of degrees of the scale shown, since the panel keeps one slider per
// degree. The rows use 0 to 6, which fits Dorian and the seven degrees played for an unknown
// scale.
juce::Component& degreeSlider (Panel& p, int i) { return *p.degreeSliders[i]; }

std::vector<ControlRow> controlRows()
{
    // Rows with two fields are controls whose value is stored twice, in a rule and in a node
    // parameter, and both copies have to move together. Follow Conductor is the exception: its
    // pair is the node's flag and the project's setting. Scale may also change the weights,
    // because their list is resized when the new scale has another number of degrees.
    std::vector<ControlRow> rows {
        { "Scale", 0, -1, [] (Panel& p) -> juce::Component& { return p.scaleBox; }, { "ScaleRule.scaleName" }, { "ScaleRule.degreeWeights" } },
        { "Root", 0, -1, [] (Panel& p) -> juce::Component& { return p.rootBox; }, { "ScaleRule.rootNote" } },
        { "Octave Range", 0, -1, [] (Panel& p) -> juce::Component& { return p.octaveRangeSlider; }, { "ScaleRule.octaveRange" } },
        { "Base Octave", 0, -1, [] (Panel& p) -> juce::Component& { return p.baseOctaveSlider; }, { "ScaleRule.baseOctave" } },
        { "Source", 0, -1, [] (Panel& p) -> juce::Component& { return p.sourceBox; }, { "RhythmRule.source" } },
        { "Rhythm", 0, -1, [] (Panel& p) -> juce::Component& { return p.rhythmBox; }, { "RhythmRule.patternName" } },
        { "Note probability", 0, -1, [] (Panel& p) -> juce::Component& { return p.noteProbabilitySlider; }, { "RhythmRule.noteProbability" } },
        { "Rest probability", 0, -1, [] (Panel& p) -> juce::Component& { return p.restProbabilitySlider; }, { "RhythmRule.restProbability" } },
        { "Preset", 0, 1, [] (Panel& p) -> juce::Component& { return p.presetBox; }, { "RhythmRule.lSystemPreset" } },
        { "Iterations", 0, 1, [] (Panel& p) -> juce::Component& { return p.iterationsSlider; }, { "RhythmRule.lSystemIterations" } },
        { "Shape", 0, 2, [] (Panel& p) -> juce::Component& { return p.densityShapeSlider; }, { "RhythmRule.densityCurveShape" } },
        { "Steps", 0, 2, [] (Panel& p) -> juce::Component& { return p.densityStepsSlider; }, { "RhythmRule.densitySteps" } },
        { "Outer Hits", 0, 3, [] (Panel& p) -> juce::Component& { return p.outerHitsSlider; }, { "RhythmRule.outerHits" } },
        { "Outer Steps", 0, 3, [] (Panel& p) -> juce::Component& { return p.outerStepsSlider; }, { "RhythmRule.outerSteps" } },
        { "Inner Hits", 0, 3, [] (Panel& p) -> juce::Component& { return p.innerHitsSlider; }, { "RhythmRule.innerHits" } },
        { "Inner Steps", 0, 3, [] (Panel& p) -> juce::Component& { return p.innerStepsSlider; }, { "RhythmRule.innerSteps" } },
        { "Length", 1, -1, [] (Panel& p) -> juce::Component& { return p.motiveLengthSlider; }, { "MotiveRule.motiveLength", "parameter.motiveLength" } },
        { "Development", 1, -1, [] (Panel& p) -> juce::Component& { return p.developmentBox; }, { "MotiveRule.developmentMode" } },
        { "Development probability", 1, -1, [] (Panel& p) -> juce::Component& { return p.developmentProbabilitySlider; },
          { "MotiveRule.developmentProbability", "parameter.developmentProb" } },
        { "Variation", 1, -1, [] (Panel& p) -> juce::Component& { return p.variationSlider; }, { "MotiveRule.variationAmount", "parameter.variationAmount" } },
        { "Contour", 1, -1, [] (Panel& p) -> juce::Component& { return p.contourBox; }, { "ContourRule.shape" } },
        { "Strength", 1, -1, [] (Panel& p) -> juce::Component& { return p.contourStrengthSlider; }, { "ContourRule.strength" } },
        { "Phrase", 1, -1, [] (Panel& p) -> juce::Component& { return p.contourPhraseSlider; }, { "ContourRule.phraseLength" } },
        { "Chord progression", 1, -1, [] (Panel& p) -> juce::Component& { return p.chordProgressionToggle; }, { "HarmonyRule.useChordProgression" } },
        { "Follow Conductor", 1, -1, [] (Panel& p) -> juce::Component& { return p.followConductorToggle; }, { "followConductor", "conductorEnabled" } },
        { "Progression mode", 1, -1, [] (Panel& p) -> juce::Component& { return p.progressionModeBox; }, { "HarmonyRule.progressionMode" } },
        { "Template", 1, -1, [] (Panel& p) -> juce::Component& { return p.templateBox; }, { "HarmonyRule.templateIndex" } },
        { "Chord Tone Bias", 1, -1, [] (Panel& p) -> juce::Component& { return p.chordToneBiasSlider; }, { "HarmonyRule.chordToneBias" } },
        { "Phrase length", 1, -1, [] (Panel& p) -> juce::Component& { return p.phraseLengthSlider; }, { "PhraseRule.phraseLength" } },
        { "Rest", 1, -1, [] (Panel& p) -> juce::Component& { return p.phraseRestSlider; }, { "PhraseRule.restBetweenPhrases" } },
        { "Tension", 1, -1, [] (Panel& p) -> juce::Component& { return p.tensionBox; }, { "PhraseRule.tensionArc" } },
        { "End", 1, -1, [] (Panel& p) -> juce::Component& { return p.phraseEndBox; }, { "PhraseRule.phraseEndBehavior" } },
        { "Pressure minimum", 2, -1, [] (Panel& p) -> juce::Component& { return p.pressureMinSlider; }, { "DynamicsRule.pressureMin" } },
        { "Pressure maximum", 2, -1, [] (Panel& p) -> juce::Component& { return p.pressureMaxSlider; }, { "DynamicsRule.pressureMax" } },
        { "Slide minimum", 2, -1, [] (Panel& p) -> juce::Component& { return p.slideMinSlider; }, { "DynamicsRule.slideMin" } },
        { "Slide maximum", 2, -1, [] (Panel& p) -> juce::Component& { return p.slideMaxSlider; }, { "DynamicsRule.slideMax" } },
        { "Pitch bend minimum", 2, -1, [] (Panel& p) -> juce::Component& { return p.pitchBendMinSlider; }, { "DynamicsRule.pitchBendMin" } },
        { "Pitch bend maximum", 2, -1, [] (Panel& p) -> juce::Component& { return p.pitchBendMaxSlider; }, { "DynamicsRule.pitchBendMax" } },
        { "Humanize", 2, -1, [] (Panel& p) -> juce::Component& { return p.humanizeSlider; }, { "humanization" } },
        { "Register stability", 2, -1, [] (Panel& p) -> juce::Component& { return p.registerStabilitySlider; }, { "parameter.registerStability" } },
        { "Metric awareness", 2, -1, [] (Panel& p) -> juce::Component& { return p.metricAwarenessSlider; }, { "parameter.metricAwareness" } },
        { "Voice Leading", 2, -1, [] (Panel& p) -> juce::Component& { return p.voiceLeadingSlider; },
          { "HarmonyRule.voiceLeadingStrength", "parameter.voiceLeadingStrength" } },
    };
    // i is captured by value because the function runs after the loop has ended. The weights are
    // compared as one field, so the seven rows expect the same name whichever degree moves.
    for (int i = 0; i < 7; ++i)
        rows.push_back ({ "Degree", 0, -1, [i] (Panel& p) -> juce::Component& { return degreeSlider (p, i); }, { "ScaleRule.degreeWeights" } });
    return rows;
}

/** In-range values away from every reset value and every end of a range. */
void setInRange (Generator& g, int source)
{
    g.editActiveState ([source] (GeneratorState& st)
    {
        st.scale.scaleName = "Dorian";
        st.scale.rootNote = 62;
        st.scale.octaveRange = 2;
        st.scale.baseOctave = 5;
        // Seven weights for Dorian's seven degrees. A list of another length would be resized when
        // the panel opens, and opening is expected to change nothing.
        st.scale.degreeWeights = { 0.9f, 0.4f, 0.6f, 0.3f, 0.7f, 0.2f, 0.5f };
        st.rhythm.patternName = "Funk";
        st.rhythm.noteProbability = 0.3f;
        st.rhythm.restProbability = 0.6f;
        // -1 stands for a row that works with any source; such rows get source 3, the others the
        // source whose section holds their control.
        st.rhythm.source = source < 0 ? 3 : source;
        st.rhythm.lSystemPreset = getLSystemPresetNames()[1];
        st.rhythm.lSystemIterations = 2;
        st.rhythm.densityCurveShape = 0.3f;
        st.rhythm.densitySteps = 10;
        st.rhythm.outerHits = 5;
        st.rhythm.outerSteps = 9;
        st.rhythm.innerHits = 2;
        st.rhythm.innerSteps = 6;
        st.harmony.progressionMode = 1;
        st.harmony.templateIndex = 3;
        st.harmony.chordToneBias = 0.3f;
        st.harmony.voiceLeadingStrength = 0.4f;
        st.contour.shape = 3;
        st.contour.strength = 0.3f;
        st.contour.phraseLength = 12;
        st.motive.motiveLength = 3;
        st.motive.developmentMode = 2;
        st.motive.developmentProbability = 0.4f;
        st.motive.variationAmount = 0.4f;
        st.phrase.phraseLength = 6.5;
        st.phrase.restBetweenPhrases = 1.25;
        st.phrase.tensionArc = 2;
        st.phrase.phraseEndBehavior = 1;
        st.humanization = 0.2f;
        st.dynamics = { 0.8f, 0.3f, 0.1f, 0.2f, 0.3f, 0.4f, 0.2f, 0.4f, -0.3f, 0.3f };
    });
    // The last four repeat values already set in the state above: voice leading 0.4, motive length
    // 3, development 0.4 and variation 0.4. Both copies start equal and away from the slider ends,
    // so a control that writes one copy alone shows up as a missing field. The first two have no
    // rule field in the table.
    g.setParameterValue ("registerStability", 0.4f);
    g.setParameterValue ("metricAwareness", 0.3f);
    g.setParameterValue ("voiceLeadingStrength", 0.4f);
    g.setParameterValue ("motiveLength", 3.0f);
    g.setParameterValue ("developmentProb", 0.4f);
    g.setParameterValue ("variationAmount", 0.4f);
}

/** Values the controls cannot show: they must survive every other control's move. */
void setOdd (Generator& g, int source)
{
    // Runs first, since the edit below overrides just some of these values; in the other order the
    // odd ones would be lost.
    setInRange (g, source);
    g.editActiveState ([source] (GeneratorState& st)
    {
        st.scale.scaleName = "No Such Scale";     // played as Major: seven degrees
        st.scale.rootNote = 60;                    // another octave than Base Octave gives
        st.scale.octaveRange = 6;
        st.rhythm.patternName = "Sixteenths";
        st.rhythm.lSystemPreset = "No Such Preset";
        // Rows tied to a source keep it, or their control would not be on the page; the others get
        // 7.
        st.rhythm.source = source < 0 ? 7 : source;
        st.harmony.templateIndex = -1;
        st.contour.shape = 42;
    });
}

// Runs the whole table with one of the two value sets and the same expectations for both. For each
// row it compares the stored fields twice, across opening the editor and across the move. It
// returns void because the ASSERT macros need that; a failed ASSERT ends the run, so later rows
// are then not tried.
void runTable (bool odd)
{
    ASSERT_TRUE (displayAvailable());
    for (size_t r = 0; r < controlRows().size(); ++r)
    {
        // A copy, because controlRows() returns a temporary vector and a reference into it would
        // dangle after this line.
        const auto row = controlRows()[r];
        SCOPED_TRACE (juce::String (row.name) + (odd ? " (odd values)" : "") + " row " + juce::String ((int) r));
        GeneratorEditorScene scene;
        odd ? setOdd (*scene.generator, row.source) : setInRange (*scene.generator, row.source);
        // Starts unticked so that the click ticks it: that changes the node's flag and also turns
        // the conductor on, the two fields of its row. Unticking would change the flag alone.
        scene.generator->followConductor = false;
        // Taken before the panel exists, so a write made while it is built or filled is caught as
        // well.
        const auto beforeOpening = editableFieldsOf (*scene.generator, scene.project.get());

        auto& panel = scene.show();
        EXPECT_TRUE (scene.reports.empty()) << "opening reports no edit";
        EXPECT_EQ (changedFields (beforeOpening, editableFieldsOf (*scene.generator, scene.project.get())), std::set<juce::String> {});

        if (row.page != 0)
            clickComponent (panel.tabs[(size_t) row.page]);
        pumpUiMessages (5);
        EXPECT_EQ (panel.currentPage, row.page);
        // Forgets what the tab click may have reported, so the count at the end belongs to the
        // control alone.
        scene.reports.clear();

        auto& control = row.control (panel);
        ASSERT_TRUE (control.isShowing());
        const auto before = editableFieldsOf (*scene.generator, scene.project.get());
        // Sliders and lists have their own gestures; the remaining controls of the table are
        // toggles, for which a plain click is the move.
        if (auto* s = dynamic_cast<juce::Slider*> (&control))
            GeneratorEditorScene::clickSliderEnd (*s);
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
            GeneratorEditorScene::stepList (*box);
        else
            clickComponent (control);

        auto changed = changedFields (before, editableFieldsOf (*scene.generator, scene.project.get()));
        // Optional fields are dropped from what changed, so both outcomes pass; a required field
        // that stayed the same still fails the comparison.
        for (const auto& optional : row.mayChange)
            changed.erase (optional);
        EXPECT_EQ (changed, row.fields);
        // Exactly one report, with false; two writes for one gesture would give two entries.
        EXPECT_EQ (scene.reports, std::vector<bool> { false });
    }
}

TEST (GeneratorEditorControls, EachControlWritesOnlyItsOwnFields)
{
    runTable (false);
}

TEST (GeneratorEditorControls, ValuesTheControlsCannotShowSurviveOtherControls)
{
    // A control that wrote back the whole page would store shown values over the odd ones. Octave
    // Range shows 6 as 4, for example, so moving Root would then also report
    // ScaleRule.octaveRange.
    runTable (true);
}

TEST (GeneratorEditorControls, RootDWithBaseOctaveFourStoresFifty)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    // 61 is C# in octave 5 (12 * 5 + 1), while Base Octave says 4. Stepping to D stores 12 * 4 + 2
    // = 50: the new root takes its octave from Base Octave, not from the old root.
    scene.generator->editActiveState ([] (GeneratorState& st) { st.scale.rootNote = 61; st.scale.baseOctave = 4; });
    auto& panel = scene.show();
    EXPECT_EQ (panel.rootBox.getText(), "C#");
    GeneratorEditorScene::stepList (panel.rootBox);
    EXPECT_EQ (panel.rootBox.getText(), "D");
    EXPECT_EQ (scene.generator->getState (0).scale.rootNote, 50);

    scene.generator->editActiveState ([] (GeneratorState& st) { st.scale.rootNote = 50; });
    panel.setNode (scene.generator);
    EXPECT_EQ (panel.rootBox.getText(), "D");
}

TEST (GeneratorEditorControls, FollowConductorTurnsTheConductorOnAndNeverOff)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    auto& panel = scene.show();
    panel.showPage (1);
    pumpUiMessages (5);
    auto& conductor = scene.project->getConductorSettings().enabled;
    ASSERT_FALSE (conductor.load());

    clickComponent (panel.followConductorToggle);
    EXPECT_TRUE (scene.generator->followConductor);
    EXPECT_TRUE (conductor.load());
    clickComponent (panel.followConductorToggle);
    EXPECT_FALSE (scene.generator->followConductor);
    EXPECT_TRUE (conductor.load()) << "unticking leaves \"conductorEnabled\" on";

    // Without a project only the node's flag changes.
    panel.project = nullptr;
    // Unticking left the conductor on, so it is turned off by hand; otherwise the last check could
    // not tell whether this third click had touched it.
    conductor.store (false);
    clickComponent (panel.followConductorToggle);
    EXPECT_TRUE (scene.generator->followConductor);
    EXPECT_FALSE (conductor.load());
}

TEST (GeneratorEditorControls, DoubleClickResetsAndOutOfRangeValuesShowClamped)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    // 0.5 differs from the reset value 0.8, and 6 lies above the slider's top of 4, so applying
    // the reset or storing the clamped value on opening would show.
    scene.generator->editActiveState ([] (GeneratorState& st) { st.rhythm.noteProbability = 0.5f; st.scale.octaveRange = 6; });
    auto& panel = scene.show();
    EXPECT_EQ (panel.noteProbabilitySlider.getValue(), 0.5) << "the reset value is not applied on opening";
    EXPECT_EQ (panel.octaveRangeSlider.getValue(), 4.0);
    EXPECT_EQ (scene.generator->getState (0).scale.octaveRange, 6) << "stored until the control is touched";

    auto& s = panel.noteProbabilitySlider;
    const juce::Point<float> at (10.0f, (float) s.getHeight() / 2.0f);
    // Two press and release pairs with no message pumping between them make a double click. The
    // point is near the left end, so a plain click there would not explain the 0.8 expected below.
    for (int click = 0; click < 2; ++click)
    {
        sendMouseEvent (s, at, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (s, at, {});
    }
    pumpUiMessages (5);
    EXPECT_DOUBLE_EQ (panel.noteProbabilitySlider.getValue(), 0.8);
    EXPECT_FLOAT_EQ (scene.generator->getState (0).rhythm.noteProbability, 0.8f);
    EXPECT_EQ (scene.generator->getState (0).scale.octaveRange, 6);
}

} // namespace orvel::test::generatorEditorControlsTest
