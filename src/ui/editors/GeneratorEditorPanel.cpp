/*
 * Edits the active state of a generator through controls that each have a writer function. A user
 * change goes through touch, which queues the control, to applyToGenerator, which runs the queued
 * writers in one locked edit and reports it. The opposite path, refreshFromGenerator, copies the
 * state and sets the controls silently, so it does not loop back. The writers map also tells
 * resized which controls belong to the pages: it places those of the current page and hides the
 * rest. Learning and variations run from asynchronous menus that look their nodes up again by id.
 */
#include "ui/editors/GeneratorEditorPanel.h"

#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/RhythmPattern.h"
#include "composition/theory/ScaleLibrary.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel
{

namespace
{

// Panel width from which the two halves of a page stand side by side. preferredHeightFor and
// resized both test it and must agree, or the requested height would not fit the layout.
constexpr int generatorTwoColumnWidth = 960;

juce::String generatorMenuNodeName (const CompositionNode& n)
{
    return n.displayName.isNotEmpty() ? n.displayName : n.name;
}

// One weight and one slider exist for each interval of the scale, so this count sizes both.
int generatorDegreeCount (const juce::String& scaleName)
{
    return (int) getScaleIntervals (scaleName).size();
}

/** Selects the item at a 0-based index among the list's items (headings are not items). */
void generatorSelectItemIndex (juce::ComboBox& box, int index)
{
    box.setSelectedItemIndex (index, juce::dontSendNotification);
}

/** A list's id for a stored 0-based index; out of range selects nothing (id 0). */
void generatorShowIndex (juce::ComboBox& box, int storedIndex)
{
    // Stored 2 selects id 3. Stored 9 in a list of four would need id 10, which is not there, so
    // the box is left blank instead of showing a wrong choice.
    const int id = storedIndex + 1;
    bool known = false;
    for (int i = 0; i < box.getNumItems(); ++i)
        known = known || box.getItemId (i) == id;
    box.setSelectedId (known ? id : 0, juce::dontSendNotification);
}

void generatorStyleCaption (juce::Label& label)
{
    label.setFont (OrvelLookAndFeel::getFont (2, 13.0f));
    // A minimum scale of 1 keeps a long caption from being squeezed horizontally.
    label.setMinimumHorizontalScale (1.0f);
    label.setEditable (false);
    label.setJustificationType (juce::Justification::centredLeft);
}

} // namespace

//==============================================================================
GeneratorEditorPanel::GeneratorEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    // Null when the node is of another type; the methods that read or edit the generator check for
    // that. The controls are built before refreshFromGenerator fills them.
    generator = dynamic_cast<Generator*> (nodeToShow);
    buildControls();
    applyThemeColours();
    refreshFromGenerator();
}

void GeneratorEditorPanel::applyThemeColours()
{
    // Also after a theme switch: every colour the panel sets comes from the palette now in use.
    randomizeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::getAccentColour().withAlpha (0.3f));
    for (auto* t : { &chordProgressionToggle, &followConductorToggle })
    {
        t->setColour (juce::ToggleButton::textColourId, ThemePalette::getTextColour());
        t->setColour (juce::ToggleButton::tickColourId, ThemePalette::getAccentColour());
    }
    repaint();
}

GeneratorEditorPanel::~GeneratorEditorPanel() = default;

juce::StringArray GeneratorEditorPanel::rhythmNames()
{
    // The list position gives the item id, but the state stores the text. A name changed here
    // would no longer match states that hold the old one, and refreshFromGenerator would then show
    // the first entry for them.
    return { "Straight Quarters", "Straight Eighths", "Sixteenths", "Swung Eighths", "Funk", "Bossa Nova", "Clave 3-2", "Clave 2-3" };
}

// Files the label under the address of its control, which is how captionFor finds it during
// layout. The captions vector owns the label, while the control must outlive its entry.
juce::Label& GeneratorEditorPanel::addCaption (juce::Component& control, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    generatorStyleCaption (*label);
    label->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*label);
    auto& ref = *label;
    captions.emplace_back (&control, std::move (label));
    return ref;
}

juce::Label* GeneratorEditorPanel::captionFor (const juce::Component& control) const
{
    for (const auto& [c, label] : captions)
        if (c == &control)
            return label.get();
    return nullptr;
}

// Connects a slider to the edit path: a value change calls touch, and touch later runs the writer
// stored here under the slider's address. A double-click or an Alt-click brings back the reset
// value. Whole steps show no decimals and finer steps show two. The caption is the visible label,
// while the title names the control for accessibility.
void GeneratorEditorPanel::setUpSlider (juce::Slider& s, const juce::String& caption, double lo, double hi, double step,
                                        double reset, const juce::String& readout, int decimals, const juce::String& suffix,
                                        const juce::String& title, Writer write)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setRange (lo, hi, step);
    s.setDoubleClickReturnValue (true, reset, juce::ModifierKeys::altModifier);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 24);
    s.setNumDecimalPlacesToDisplay (step >= 1.0 ? 0 : 2);
    s.setTitle (title);
    s.onValueChange = [this, &s] { touch (s); };
    setupSliderReadout (s, readout, suffix, decimals);
    addAndMakeVisible (s);
    addCaption (s, caption);
    writers[&s] = std::move (write);
}

// Does for a list what setUpSlider does for a slider. Item ids start at 1, so a stored 0-based
// choice is the id minus 1, and id 0 means nothing is selected.
void GeneratorEditorPanel::setUpList (juce::ComboBox& box, const juce::String& caption, const juce::StringArray& items,
                                      const juce::String& title, Writer write)
{
    box.addItemList (items, 1);
    box.setTitle (title);
    box.onChange = [this, &box] { touch (box); };
    addAndMakeVisible (box);
    addCaption (box, caption);
    writers[&box] = std::move (write);
}

void GeneratorEditorPanel::buildControls()
{
    using G = Generator;
    using S = GeneratorState;

    randomizeButton.setButtonText ("Randomize");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.setTooltip ("Randomize the generator's parameters into a fresh musical character");
    randomizeButton.onClick = [this] { randomizeParameters(); };
    addAndMakeVisible (randomizeButton);

    // Pitch vocabulary
    for (const auto& [category, names] : getScalesByCategory())
    {
        // Headings are not counted by getNumItems, so the ids run 1, 2, 3 and on through the
        // categories without gaps.
        scaleBox.addSectionHeading (category);
        for (const auto& n : names)
            scaleBox.addItem (n, scaleBox.getNumItems() + 1);
    }
    scaleBox.setTitle ("Scale");
    scaleBox.onChange = [this] { touch (scaleBox); };
    addAndMakeVisible (scaleBox);
    addCaption (scaleBox, "Scale");
    writers[&scaleBox] = [this] (G&, S& st)
    {
        // An empty selection must not overwrite the stored scale with blank text.
        if (scaleBox.getSelectedId() == 0)
            return;
        const auto text = scaleBox.getText();
        // Choosing the same scale again leaves its weights alone.
        if (text == st.scale.scaleName)
            return;
        st.scale.scaleName = text;
        // Weights keep their position across scales: going from 7 to 5 degrees drops the last two,
        // going from 5 to 7 adds two at 0.5. rebuildDegreeSliders fills its sliders by the same
        // rule, so both line up after the change.
        st.scale.degreeWeights.resize ((size_t) generatorDegreeCount (text), 0.5f);
    };

    setUpList (rootBox, "Root", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, "Root Note",
               [this] (G&, S& st)
               {
                   // The root is stored as a note number with the octave in it: D is id 3, and
                   // with base octave 4 it becomes 2 + 48 = 50. refreshFromGenerator takes the
                   // remainder by 12 to find the list entry again.
                   if (rootBox.getSelectedId() > 0)
                       st.scale.rootNote = rootBox.getSelectedId() - 1 + 12 * (int) baseOctaveSlider.getValue();
               });
    setUpSlider (octaveRangeSlider, "Octave Range", 1, 4, 1, 2, "Octave Range", 0, {}, "Octave Range",
                 [this] (G&, S& st) { st.scale.octaveRange = (int) octaveRangeSlider.getValue(); });
    setUpSlider (baseOctaveSlider, "Base Octave", 1, 7, 1, 4, "Base Octave", 0, {}, "Base Octave",
                 [this] (G&, S& st) { st.scale.baseOctave = (int) baseOctaveSlider.getValue(); });
    degreeCaption.setText ("Scale degree probability", juce::dontSendNotification);
    generatorStyleCaption (degreeCaption);
    addAndMakeVisible (degreeCaption);
    // Without a generator the panel still gets seven sliders, so the page has something to lay
    // out.
    rebuildDegreeSliders (generator != nullptr ? generatorDegreeCount (generator->getState (generator->getActiveState()).scale.scaleName) : 7);

    // Rhythm & density
    setUpList (rhythmBox, "Rhythm", rhythmNames(), "Rhythm Pattern", [this] (G&, S& st)
               {
                   // As in the other lists, a blank box writes nothing, so a stored value that the
                   // list cannot show survives until the user picks an entry.
                   if (rhythmBox.getSelectedId() > 0)
                       st.rhythm.patternName = rhythmBox.getText();
               });
    setUpSlider (noteProbabilitySlider, "Note probability", 0, 1, 0.01, 0.8, "Note Prob", 2, {}, "Note Probability",
                 [this] (G&, S& st) { st.rhythm.noteProbability = (float) noteProbabilitySlider.getValue(); });
    setUpSlider (restProbabilitySlider, "Rest probability", 0, 1, 0.01, 0.2, "Rest Prob", 2, {}, "Rest Probability",
                 [this] (G&, S& st) { st.rhythm.restProbability = (float) restProbabilitySlider.getValue(); });
    setUpSlider (humanizeSlider, "Humanize", 0, 1, 0.01, 0, "Humanize", 2, {}, "Humanize",
                 [this] (G&, S& st) { st.humanization = juce::jlimit (0.0f, 1.0f, (float) humanizeSlider.getValue()); });

    // Contour
    setUpList (contourBox, "Contour", { "Free", "Ascending", "Descending", "Arch", "Valley", "Random Walk", "Pendulum" }, "Contour",
               [this] (G&, S& st)
               {
                   if (contourBox.getSelectedId() > 0)
                       st.contour.shape = contourBox.getSelectedId() - 1;
               });
    setUpSlider (contourStrengthSlider, "Strength", 0, 1, 0.01, 0.5, "Contour Strength", 2, {}, "Contour Strength",
                 [this] (G&, S& st) { st.contour.strength = (float) contourStrengthSlider.getValue(); });
    setUpSlider (contourPhraseSlider, "Phrase", 2, 32, 1, 8, "Contour Phrase", 0, {}, "Phrase Length",
                 [this] (G&, S& st) { st.contour.phraseLength = (int) contourPhraseSlider.getValue(); });

    // Harmony
    for (auto* t : { &chordProgressionToggle, &followConductorToggle })
    {
        // The pointer is captured by value because the loop variable is gone by the time of a
        // click.
        t->onClick = [this, t] { touch (*t); };
        addAndMakeVisible (*t);
    }
    chordProgressionToggle.setButtonText ("Chord progression");
    chordProgressionToggle.setTitle ("Chord Progression");
    writers[&chordProgressionToggle] = [this] (G&, S& st) { st.harmony.useChordProgression = chordProgressionToggle.getToggleState(); };
    followConductorToggle.setButtonText ("Follow Conductor");
    followConductorToggle.setTitle ("Follow Conductor");
    followConductorToggle.setTooltip ("Voice-lead to the shared global chord + ride the shared energy curve");
    writers[&followConductorToggle] = [this] (G& g, S&)
    {
        // This flag belongs to the generator itself and not to one of its states, so switching
        // states does not change it.
        g.followConductor = followConductorToggle.getToggleState();
        // Ticking turns the project's conductor on; unticking leaves it to other followers.
        if (g.followConductor && project != nullptr)
            project->getConductorSettings().enabled.store (true);
    };
    setUpList (progressionModeBox, "Progression mode", { "Probabilistic", "Template" }, "Chord Mode", [this] (G&, S& st)
               {
                   if (progressionModeBox.getSelectedId() > 0)
                       st.harmony.progressionMode = progressionModeBox.getSelectedId() - 1;
               });
    setUpList (templateBox, "Template", { "I-IV-V-I", "I-V-vi-IV", "ii-V-I", "12-bar Blues", "Andalusian", "I-vi-IV-V", "vi-IV-I-V", "I-IV-vi-V" },
               "Chord Template", [this] (G&, S& st)
               {
                   if (templateBox.getSelectedId() > 0)
                       st.harmony.templateIndex = templateBox.getSelectedId() - 1;
               });
    setUpSlider (chordToneBiasSlider, "Chord Tone Bias", 0, 1, 0.01, 0, "Chord Tone Bias", 2, {}, "Chord Tone Bias",
                 [this] (G&, S& st) { st.harmony.chordToneBias = (float) chordToneBiasSlider.getValue(); });

    // Rhythm sources
    setUpList (sourceBox, "Source", { "Library", "L-System", "Density Curve", "Nested Euclidean" }, "Rhythm Source", [this] (G&, S& st)
               {
                   if (sourceBox.getSelectedId() > 0)
                       st.rhythm.source = sourceBox.getSelectedId() - 1;
               });
    setUpList (presetBox, "Preset", getLSystemPresetNames(), "L-System Preset", [this] (G&, S& st)
               {
                   if (presetBox.getSelectedId() > 0)
                       st.rhythm.lSystemPreset = presetBox.getText();
               });
    setUpSlider (iterationsSlider, "Iterations", 1, 6, 1, 3, "Iterations", 0, {}, "L-System Iterations",
                 [this] (G&, S& st) { st.rhythm.lSystemIterations = (int) iterationsSlider.getValue(); });
    setUpSlider (densityShapeSlider, "Shape", 0, 1, 0.01, 0.5, "Density Shape", 2, {}, "Density Curve Shape",
                 [this] (G&, S& st) { st.rhythm.densityCurveShape = (float) densityShapeSlider.getValue(); });
    setUpSlider (densityStepsSlider, "Steps", 4, 32, 1, 16, "Density Steps", 0, {}, "Density Curve Steps",
                 [this] (G&, S& st) { st.rhythm.densitySteps = (int) densityStepsSlider.getValue(); });
    setUpSlider (outerHitsSlider, "Outer Hits", 1, 16, 1, 4, "Outer Hits", 0, {}, "Outer Euclidean Hits",
                 [this] (G&, S& st) { st.rhythm.outerHits = (int) outerHitsSlider.getValue(); });
    setUpSlider (outerStepsSlider, "Outer Steps", 1, 16, 1, 8, "Outer Steps", 0, {}, "Outer Euclidean Steps",
                 [this] (G&, S& st) { st.rhythm.outerSteps = (int) outerStepsSlider.getValue(); });
    setUpSlider (innerHitsSlider, "Inner Hits", 1, 16, 1, 3, "Inner Hits", 0, {}, "Inner Euclidean Hits",
                 [this] (G&, S& st) { st.rhythm.innerHits = (int) innerHitsSlider.getValue(); });
    setUpSlider (innerStepsSlider, "Inner Steps", 1, 16, 1, 4, "Inner Steps", 0, {}, "Inner Euclidean Steps",
                 [this] (G&, S& st) { st.rhythm.innerSteps = (int) innerStepsSlider.getValue(); });

    // Melodic development
    setUpSlider (motiveLengthSlider, "Length", 2, 8, 1, 4, "Motive Length", 0, {}, "Motive Length", [this] (G& g, S& st)
                 {
                     // The value is kept twice, as a field of the state and as a generator
                     // parameter, and both are written here so that they stay equal.
                     // refreshFromGenerator reads the field. Development probability, variation
                     // and voice leading follow the same pattern.
                     st.motive.motiveLength = (int) motiveLengthSlider.getValue();
                     g.setParameterValue ("motiveLength", (float) motiveLengthSlider.getValue());
                 });
    setUpList (developmentBox, "Development", { "Repeat", "Transpose", "Invert", "Retrograde", "Augment", "Diminish", "Vary" },
               "Development Mode", [this] (G&, S& st)
               {
                   if (developmentBox.getSelectedId() > 0)
                       st.motive.developmentMode = developmentBox.getSelectedId() - 1;
               });
    setUpSlider (developmentProbabilitySlider, "Development probability", 0, 1, 0.01, 0.7, "Dev Probability", 2, {},
                 "Development Probability", [this] (G& g, S& st)
                 {
                     st.motive.developmentProbability = (float) developmentProbabilitySlider.getValue();
                     g.setParameterValue ("developmentProb", (float) developmentProbabilitySlider.getValue());
                 });
    setUpSlider (variationSlider, "Variation", 0, 1, 0.01, 0.3, "Variation", 2, {}, "Variation", [this] (G& g, S& st)
                 {
                     st.motive.variationAmount = (float) variationSlider.getValue();
                     g.setParameterValue ("variationAmount", (float) variationSlider.getValue());
                 });

    // Phrase structure
    setUpSlider (phraseLengthSlider, "Phrase length", 1, 16, 0.5, 4, "Phrase Length", 1, " beats", "Phrase Beats",
                 [this] (G&, S& st) { st.phrase.phraseLength = phraseLengthSlider.getValue(); });
    setUpSlider (phraseRestSlider, "Rest", 0, 4, 0.25, 0, "Phrase Rest", 2, " beats", "Phrase Rest",
                 [this] (G&, S& st) { st.phrase.restBetweenPhrases = phraseRestSlider.getValue(); });
    setUpList (tensionBox, "Tension", { "Flat", "Rising", "Falling", "Wave", "Build & Release" }, "Tension Arc", [this] (G&, S& st)
               {
                   if (tensionBox.getSelectedId() > 0)
                       st.phrase.tensionArc = tensionBox.getSelectedId() - 1;
               });
    setUpList (phraseEndBox, "End", { "Sustain", "Rest", "Resolve" }, "Phrase Ending", [this] (G&, S& st)
               {
                   if (phraseEndBox.getSelectedId() > 0)
                       st.phrase.phraseEndBehavior = phraseEndBox.getSelectedId() - 1;
               });

    // Musical phrasing
    setUpSlider (registerStabilitySlider, "Register stability", 0, 1, 0.01, 0.7, "Register Stability", 2, {}, "Register Stability",
                 [this] (G& g, S&) { g.setParameterValue ("registerStability", (float) registerStabilitySlider.getValue()); });
    // Like register stability above, this value is not written to the state: it is a generator
    // parameter, which refreshFromGenerator reads back through findParameter.
    setUpSlider (metricAwarenessSlider, "Metric awareness", 0, 1, 0.01, 0.5, "Metric Awareness", 2, {}, "Metric Awareness",
                 [this] (G& g, S&) { g.setParameterValue ("metricAwareness", (float) metricAwarenessSlider.getValue()); });
    setUpSlider (voiceLeadingSlider, "Voice Leading", 0, 1, 0.01, 0.5, "Voice Leading", 2, {}, "Voice Leading", [this] (G& g, S& st)
                 {
                     st.harmony.voiceLeadingStrength = (float) voiceLeadingSlider.getValue();
                     g.setParameterValue ("voiceLeadingStrength", (float) voiceLeadingSlider.getValue());
                 });

    // Performance expression
    struct DynamicsRow { juce::Slider* slider; const char* caption; const char* name; double lo; float DynamicsRule::* field; };
    // One row for each expression slider. The member pointer says which field of the dynamics rule
    // the slider writes, so a single writer serves them all. Pitch bend runs from -1 to 1,
    // pressure and slide from 0 to 1.
    const DynamicsRow dynamicsRows[] = {
        { &pressureMinSlider, "Pressure minimum", "Pressure Min", 0.0, &DynamicsRule::pressureMin },
        { &pressureMaxSlider, "Pressure maximum", "Pressure Max", 0.0, &DynamicsRule::pressureMax },
        { &slideMinSlider, "Slide minimum", "Slide Min", 0.0, &DynamicsRule::slideMin },
        { &slideMaxSlider, "Slide maximum", "Slide Max", 0.0, &DynamicsRule::slideMax },
        { &pitchBendMinSlider, "Pitch bend minimum", "Pitch Bend Min", -1.0, &DynamicsRule::pitchBendMin },
        { &pitchBendMaxSlider, "Pitch bend maximum", "Pitch Bend Max", -1.0, &DynamicsRule::pitchBendMax },
    };
    for (const auto& row : dynamicsRows)
    {
        // The slider pointer and the member pointer are copied out because the writer outlives
        // this table, which ends with the method.
        auto* s = row.slider;
        auto field = row.field;
        setUpSlider (*s, row.caption, row.lo, 1, 0.01, 0, row.name, 2, {}, row.name,
                     [s, field] (G&, S& st) { st.dynamics.*field = (float) s->getValue(); });
    }

    // State selector, learning, tabs
    stateSelector.setNode (generator);
    // The selector has already changed the active state when this runs. Edits still queued were
    // meant for the previous state and are dropped before the controls are filled from the new
    // one.
    stateSelector.onStateChanged = [this] (int)
    {
        touched.clear();
        refreshFromGenerator();
        reportEdit (true);
    };
    addAndMakeVisible (stateSelector);

    learnButton.setButtonText ("Learn Style");
    learnButton.setTitle ("Learn Style");
    learnButton.setTooltip ("Learn pitch, rhythm, and contour tendencies from an existing node");
    learnButton.onClick = [this] { showLearnMenu(); };
    variationsButton.setButtonText ("Generate Variations");
    variationsButton.setTitle ("Generate Variations");
    variationsButton.setTooltip ("Generate variations of the learned style into a target node");
    variationsButton.onClick = [this] { showVariationsMenu(); };
    generatorStyleCaption (learnStatusLabel);
    for (auto* c : std::initializer_list<juce::Component*> { &learnButton, &variationsButton, &learnStatusLabel })
        addAndMakeVisible (c);

    const char* tabNames[] = { "Pitch & rhythm", "Phrases & harmony", "Expression" };
    for (int i = 0; i < 3; ++i)
    {
        tabs[(size_t) i].setButtonText (tabNames[i]);
        tabs[(size_t) i].setTitle (tabNames[i]);
        setButtonRole (tabs[(size_t) i], ButtonRole::tab);
        // The index is captured by value, so each tab keeps its own page number.
        tabs[(size_t) i].onClick = [this, i] { showPage (i); };
        addAndMakeVisible (tabs[(size_t) i]);
    }

    setButtonRole (randomizeButton, ButtonRole::subtle);
    setButtonRole (variationsButton, ButtonRole::primary);
}

//==============================================================================
void GeneratorEditorPanel::setNode (CompositionNode* newNode)
{
    // The order matters: the base class takes the node first, then the generator pointer is
    // replaced and queued edits for the old node are dropped, and only then are the controls
    // filled. With a node that is not a generator the refresh returns at once and the controls
    // keep their last values.
    NodeEditorPanel::setNode (newNode);
    generator = dynamic_cast<Generator*> (newNode);
    touched.clear();
    stateSelector.setNode (generator);
    refreshFromGenerator();
}

int GeneratorEditorPanel::storedRhythmSource() const
{
    // 0 is the first entry of the source list, which has no extra rows on the page.
    return generator != nullptr ? generator->getState (generator->getActiveState()).rhythm.source : 0;
}

int GeneratorEditorPanel::preferredHeightFor (int page, int rhythmSource, int panelWidth)
{
    // a and b are the heights of a page's two halves and follow the offsets in resized, so a row
    // added there needs a change here. Page 0 ends its first half with the degree area at 164 +
    // 136 = 300.
    int a = 300, b = 142;
    // Sources 1 and 2 add a heading and one row to the rhythm half, source 3 a heading and two
    // rows.
    if (page == 0)
        b = rhythmSource == 1 || rhythmSource == 2 ? 242 : rhythmSource == 3 ? 296 : 142;
    else if (page == 1)
        b = 334;
    else
        a = 196, b = 254;
    // Side by side the taller half counts; stacked, both count plus a gap of 24, since 166 is 142
    // + 24. Page 0 with source 3 needs 300 + 296 + 166 = 762 in a narrow panel, and max (300, 296)
    // + 142 = 442 in a wide one.
    return panelWidth >= generatorTwoColumnWidth ? std::max (a, b) + 142 : a + b + 166;
}

int GeneratorEditorPanel::getPreferredHeight()
{
    return preferredHeightFor (currentPage, storedRhythmSource(), getWidth());
}

void GeneratorEditorPanel::showPage (int page)
{
    // A page number outside the three tabs goes to the nearest one, so 5 opens the last page. The
    // layout is done before the host is asked for a new height, because getPreferredHeight depends
    // on the current page.
    currentPage = juce::jlimit (0, 2, page);
    resized();
    repaint();
    if (onResizeRequested)
        onResizeRequested();
}

void GeneratorEditorPanel::reportEdit (bool commit)
{
    // Control edits arrive here with commit false, while a state switch, learning and generated
    // variations pass true.
    if (onNodeChanged)
        onNodeChanged (commit);
}

//==============================================================================
void GeneratorEditorPanel::rebuildDegreeSliders (int count)
{
    // The old values are saved by position before the sliders are deleted, so a change of scale
    // keeps the weights that both scales have room for.
    std::vector<double> remembered;
    for (auto* s : degreeSliders)
        remembered.push_back (s->getValue());
    // The writers go first, while the pointers are still valid. An entry left behind would be
    // visited by resized, which would then use a deleted slider.
    for (auto* s : degreeSliders)
        writers.erase (s);
    while (! degreeSliders.isEmpty())
        degreeSliders.removeLast();

    for (int i = 0; i < std::max (count, 0); ++i)
    {
        auto* s = degreeSliders.add (new juce::Slider());
        s->setRange (0.0, 1.0, 0.01);
        s->setSliderStyle (juce::Slider::LinearVertical);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // Going from 5 to 7 degrees, sliders 1 to 5 keep their values and 6 and 7 start at 0.5.
        s->setValue (i < (int) remembered.size() ? remembered[(size_t) i] : 0.5, juce::dontSendNotification);
        s->setTitle ("Degree " + juce::String (i + 1) + " Weight");
        s->onValueChange = [this, s] { touch (*s); };
        writers[s] = [this, s, i] (Generator&, GeneratorState& st)
        {
            auto& w = st.scale.degreeWeights;
            // The stored list may be shorter than the row of sliders. Growing it first guarantees
            // that index i exists, since i belongs to a slider in that row.
            if ((int) w.size() < degreeSliders.size())
                w.resize ((size_t) degreeSliders.size(), 0.5f);
            w[(size_t) i] = (float) s->getValue();
        };
        // Visibility is set by hand and the slider added with addChildComponent, which leaves it
        // as it is, so a rebuild on another page does not make the sliders appear there.
        s->setVisible (currentPage == 0);
        addChildComponent (s);
    }
}

//==============================================================================
void GeneratorEditorPanel::refreshFromGenerator()
{
    // Shows the stored state in the controls. The values are set without notification: a notified
    // change would call touch, queue the control and write the shown value straight back to the
    // generator. That matters where the control cannot show the stored value exactly.
    if (generator == nullptr)
        return;
    // A copy taken under the node mutex: the clock writes a few fields of the active state.
    GeneratorState st;
    {
        // The lock lasts for the copy alone. It is released before the controls are set and before
        // editActiveState below needs the same mutex.
        const CompositionNode::GraphLock lock (generator->nodeMutex);
        st = generator->getState (generator->getActiveState());
    }

    // Compares names because the state stores the scale as text. A name missing from the list
    // leaves the box as it was.
    for (int i = 0; i < scaleBox.getNumItems(); ++i)
        if (scaleBox.getItemText (i) == st.scale.scaleName)
        {
            scaleBox.setSelectedId (scaleBox.getItemId (i), juce::dontSendNotification);
            break;
        }
    // Strips the octave from the note number and also copes with negative values: 50 gives 2, so
    // id 3 (D), and -1 gives 11, so id 12 (B).
    rootBox.setSelectedId (((st.scale.rootNote % 12) + 12) % 12 + 1, juce::dontSendNotification);
    octaveRangeSlider.setValue (st.scale.octaveRange, juce::dontSendNotification);
    baseOctaveSlider.setValue (st.scale.baseOctave, juce::dontSendNotification);

    const int n = generatorDegreeCount (st.scale.scaleName);
    // The slider row has to match the scale before the loop below indexes it by degree.
    if (degreeSliders.size() != n)
        rebuildDegreeSliders (n);
    // A state whose weights do not fit its scale is repaired both in the generator and in the
    // local copy. Without the second resize the loop below could read past the end of the copy.
    if ((int) st.scale.degreeWeights.size() != n)
    {
        generator->editActiveState ([n] (GeneratorState& s) { s.scale.degreeWeights.resize ((size_t) n, 0.5f); });
        st.scale.degreeWeights.resize ((size_t) n, 0.5f);
    }
    for (int i = 0; i < n; ++i)
        degreeSliders[i]->setValue (st.scale.degreeWeights[(size_t) i], juce::dontSendNotification);

    const int rhythmIndex = rhythmNames().indexOf (st.rhythm.patternName);
    // An unknown name shows the first entry, but the state keeps its own text until the user
    // touches the box.
    rhythmBox.setSelectedId (rhythmIndex >= 0 ? rhythmIndex + 1 : 1, juce::dontSendNotification);
    noteProbabilitySlider.setValue (st.rhythm.noteProbability, juce::dontSendNotification);
    restProbabilitySlider.setValue (st.rhythm.restProbability, juce::dontSendNotification);
    humanizeSlider.setValue (st.humanization, juce::dontSendNotification);

    generatorShowIndex (sourceBox, st.rhythm.source);
    const int presetIndex = getLSystemPresetNames().indexOf (st.rhythm.lSystemPreset);
    presetBox.setSelectedId (presetIndex >= 0 ? presetIndex + 1 : 1, juce::dontSendNotification);
    iterationsSlider.setValue (st.rhythm.lSystemIterations, juce::dontSendNotification);
    densityShapeSlider.setValue (st.rhythm.densityCurveShape, juce::dontSendNotification);
    densityStepsSlider.setValue (st.rhythm.densitySteps, juce::dontSendNotification);
    outerHitsSlider.setValue (st.rhythm.outerHits, juce::dontSendNotification);
    outerStepsSlider.setValue (st.rhythm.outerSteps, juce::dontSendNotification);
    innerHitsSlider.setValue (st.rhythm.innerHits, juce::dontSendNotification);
    innerStepsSlider.setValue (st.rhythm.innerSteps, juce::dontSendNotification);

    generatorShowIndex (contourBox, st.contour.shape);
    contourStrengthSlider.setValue (st.contour.strength, juce::dontSendNotification);
    contourPhraseSlider.setValue (st.contour.phraseLength, juce::dontSendNotification);

    chordProgressionToggle.setToggleState (st.harmony.useChordProgression, juce::dontSendNotification);
    followConductorToggle.setToggleState (generator->followConductor, juce::dontSendNotification);
    generatorShowIndex (progressionModeBox, st.harmony.progressionMode);
    // A negative index is skipped, so the box keeps what it showed before.
    if (st.harmony.templateIndex >= 0)
        generatorShowIndex (templateBox, st.harmony.templateIndex);
    chordToneBiasSlider.setValue (st.harmony.chordToneBias, juce::dontSendNotification);

    motiveLengthSlider.setValue (st.motive.motiveLength, juce::dontSendNotification);
    generatorShowIndex (developmentBox, st.motive.developmentMode);
    developmentProbabilitySlider.setValue (st.motive.developmentProbability, juce::dontSendNotification);
    variationSlider.setValue (st.motive.variationAmount, juce::dontSendNotification);
    phraseLengthSlider.setValue (st.phrase.phraseLength, juce::dontSendNotification);
    phraseRestSlider.setValue (st.phrase.restBetweenPhrases, juce::dontSendNotification);
    generatorShowIndex (tensionBox, st.phrase.tensionArc);
    generatorShowIndex (phraseEndBox, st.phrase.phraseEndBehavior);
    voiceLeadingSlider.setValue (st.harmony.voiceLeadingStrength, juce::dontSendNotification);

    // The generator may have no such parameter, and then the slider keeps its value.
    if (const auto* p = generator->findParameter ("registerStability"))
        registerStabilitySlider.setValue (p->getValue(), juce::dontSendNotification);
    if (const auto* p = generator->findParameter ("metricAwareness"))
        metricAwarenessSlider.setValue (p->getValue(), juce::dontSendNotification);

    pressureMinSlider.setValue (st.dynamics.pressureMin, juce::dontSendNotification);
    pressureMaxSlider.setValue (st.dynamics.pressureMax, juce::dontSendNotification);
    slideMinSlider.setValue (st.dynamics.slideMin, juce::dontSendNotification);
    slideMaxSlider.setValue (st.dynamics.slideMax, juce::dontSendNotification);
    pitchBendMinSlider.setValue (st.dynamics.pitchBendMin, juce::dontSendNotification);
    pitchBendMaxSlider.setValue (st.dynamics.pitchBendMax, juce::dontSendNotification);

    // The stored rhythm source and the number of degrees decide which controls are placed and how
    // wide they are, so new values need a new layout.
    resized();
    repaint();
}

void GeneratorEditorPanel::touch (juce::Component& control)
{
    // A control is queued once however often it changes before the next write. The queue holds
    // controls and not values: the writer reads the current value when it runs.
    if (std::find (touched.begin(), touched.end(), &control) == touched.end())
        touched.push_back (&control);
    applyToGenerator();
}

void GeneratorEditorPanel::applyToGenerator()
{
    // Without a generator the queued edits have no target and are dropped, so they cannot reach a
    // generator set later.
    if (generator == nullptr)
    {
        touched.clear();
        return;
    }
    // Taken before the edit, because a new rhythm source changes the height the page needs. In a
    // narrow panel, going from Library to Nested Euclidean raises it from 608 to 762, and the host
    // is asked to resize.
    const int heightBefore = getPreferredHeight();
    // Writing just the touched controls protects the rest of the state: a value that a control
    // shows rounded, limited or blank is not replaced by what is on screen. The queue is emptied
    // before the writers run.
    const auto toWrite = std::exchange (touched, {});
    bool scaleTouched = false;
    // One hold of the node mutex for every write, so a tick never sees half an edit.
    generator->editActiveState ([&] (GeneratorState& st)
    {
        for (auto* c : toWrite)
        {
            scaleTouched = scaleTouched || c == &scaleBox;
            // The pointer serves as a lookup key here and is not followed, so a control without a
            // writer is simply passed over.
            if (auto it = writers.find (c); it != writers.end() && it->second)
                it->second (*generator, st);
        }
    });

    // Done after the edit because rebuildDegreeSliders erases and adds writers, which must not
    // happen while the loop above is using them. The count is read from the state, where the new
    // scale name now stands.
    if (scaleTouched)
    {
        const int n = generatorDegreeCount (generator->getState (generator->getActiveState()).scale.scaleName);
        if (degreeSliders.size() != n)
            rebuildDegreeSliders (n);
    }

    resized();
    repaint();
    if (getPreferredHeight() != heightBefore && onResizeRequested)
        onResizeRequested();
    reportEdit (false);
}

//==============================================================================
void GeneratorEditorPanel::randomizeParameters()
{
    // This form gives a different result on each click. The overload below takes the random source
    // from its caller, so an equally seeded source and the same starting state repeat the same
    // character.
    juce::Random random;
    random.setSeedRandomly();
    randomizeParameters (random);
}

void GeneratorEditorPanel::randomizeParameters (juce::Random& random)
{
    if (generator == nullptr)
        return;
    // Sets the slider silently and queues it by hand, so a whole group of values goes out in one
    // applyToGenerator instead of one edit and one report for each slider.
    const auto set = [this] (juce::Slider& s, double value)
    {
        s.setValue (value, juce::dontSendNotification);
        touched.push_back (&s);
    };
    const auto between = [&random] (double lo, double hi) { return lo + random.nextDouble() * (hi - lo); };
    const auto pick = [this, &random] (juce::ComboBox& box)
    {
        // An empty list is skipped because nextInt needs a range above 0.
        if (box.getNumItems() == 0)
            return;
        generatorSelectItemIndex (box, random.nextInt (box.getNumItems()));
        touched.push_back (&box);
    };

    pick (scaleBox);
    // nextInt (3) gives 0 to 2, so the range is 1 to 3 octaves; the slider's 4 is not drawn.
    set (octaveRangeSlider, random.nextInt (3) + 1);
    // The scale has to be applied first, because it can delete and recreate the degree sliders.
    // Queued together with them, the old sliders would be gone by the time of the writing, and the
    // new ones would miss their random weights.
    applyToGenerator();

    // The first degree gets the highest weights, 0.85 to 1, and the fifth 0.6 to 0.9. The others
    // fall between 0.2 and 0.8, so no degree is ruled out.
    for (int i = 0; i < degreeSliders.size(); ++i)
        set (*degreeSliders[i], i == 0 ? between (0.85, 1.0) : i == 4 ? between (0.6, 0.9) : between (0.2, 0.8));
    pick (rhythmBox);
    set (noteProbabilitySlider, between (0.55, 0.9));
    set (restProbabilitySlider, between (0.1, 0.35));
    pick (contourBox);
    set (contourStrengthSlider, between (0.3, 0.8));
    set (chordToneBiasSlider, between (0.2, 0.65));
    // nextInt (7) gives 0 to 6, so the length covers the slider's whole range of 2 to 8.
    set (motiveLengthSlider, random.nextInt (7) + 2);
    set (developmentProbabilitySlider, between (0.2, 0.7));
    set (variationSlider, between (0.2, 0.7));
    set (voiceLeadingSlider, between (0.3, 0.8));
    set (registerStabilitySlider, between (0.3, 0.8));
    set (metricAwarenessSlider, between (0.3, 0.8));
    set (humanizeSlider, between (0.05, 0.3));
    applyToGenerator();
}

//==============================================================================
GeneratorEditorPanel::NodeMenu GeneratorEditorPanel::buildLearnMenu() const
{
    NodeMenu m;
    if (project != nullptr)
    {
        // Offers the rhythms and patterns whose active state holds notes, since an empty one has
        // nothing to learn from.
        for (const auto& n : project->getNodes())
        {
            juce::String prefix;
            if (auto* r = dynamic_cast<const Rhythm*> (n.get()); r != nullptr && ! r->getActiveStateNotes().empty())
                prefix = "Rhythm: ";
            else if (auto* p = dynamic_cast<const Pattern*> (n.get()); p != nullptr && ! p->copyNotes (p->getActiveState()).empty())
                prefix = "Pattern: ";
            if (prefix.isEmpty())
                continue;
            // The id is stored first, so the item number equals the new size: the first node is
            // item 1 and sits at nodeIds[0]. The result handlers rely on this by reading result -
            // 1.
            m.nodeIds.push_back (n->getId());
            m.menu.addItem ((int) m.nodeIds.size(), prefix + generatorMenuNodeName (*n));
        }
    }
    // The placeholder is disabled and has id -1, which the handlers would reject as below 1.
    if (m.nodeIds.empty())
        m.menu.addItem (-1, "(No patterns or rhythms with data)", false);
    return m;
}

GeneratorEditorPanel::NodeMenu GeneratorEditorPanel::buildVariationsMenu() const
{
    NodeMenu m;
    if (project != nullptr)
    {
        // Offers the nodes that still have room for at least one more state, because variations
        // are added as new states. Whether the node holds notes does not matter here.
        for (const auto& n : project->getNodes())
        {
            juce::String prefix;
            if (auto* r = dynamic_cast<const Rhythm*> (n.get()); r != nullptr && r->getNumStates() < Rhythm::maxStates)
                prefix = "Rhythm: ";
            else if (auto* p = dynamic_cast<const Pattern*> (n.get()); p != nullptr && p->getNumStates() < Pattern::maxStates)
                prefix = "Pattern: ";
            if (prefix.isEmpty())
                continue;
            m.nodeIds.push_back (n->getId());
            m.menu.addItem ((int) m.nodeIds.size(), prefix + generatorMenuNodeName (*n));
        }
    }
    if (m.nodeIds.empty())
        m.menu.addItem (-1, "(No available targets)", false);
    return m;
}

void GeneratorEditorPanel::showLearnMenu()
{
    if (generator == nullptr || project == nullptr)
        return;
    auto m = buildLearnMenu();
    // The menu answers later. By then the panel may be closed, may show another generator, or a
    // listed node may be deleted. The callback therefore holds a safe pointer and ids instead of
    // raw pointers, and handleLearnResult checks them when it runs.
    juce::Component::SafePointer<GeneratorEditorPanel> weak (this);
    m.menu.showMenuAsync (menuOptionsFor (learnButton), [weak, id = generator->getId(), ids = m.nodeIds] (int result)
                          { handleLearnResult (weak, id, ids, result); });
}

void GeneratorEditorPanel::showVariationsMenu()
{
    if (generator == nullptr || project == nullptr)
        return;
    auto m = buildVariationsMenu();
    juce::Component::SafePointer<GeneratorEditorPanel> weak (this);
    m.menu.showMenuAsync (menuOptionsFor (variationsButton), [weak, id = generator->getId(), ids = m.nodeIds] (int result)
                          { handleVariationsResult (weak, id, ids, result); });
}

void GeneratorEditorPanel::handleLearnResult (juce::Component::SafePointer<GeneratorEditorPanel> panel, const juce::Uuid& generatorId,
                                              const std::vector<juce::Uuid>& nodeIds, int result)
{
    // A menu closed without a choice returns 0. The upper bound protects the index into nodeIds.
    if (panel == nullptr || result < 1 || result > (int) nodeIds.size() || panel->project == nullptr)
        return;
    auto* g = panel->generator;
    // If the panel has moved to another generator since the menu opened, the choice no longer
    // applies and is dropped.
    if (g == nullptr || g->getId() != generatorId)
        return;
    auto* source = panel->project->findNode (nodeIds[(size_t) result - 1]);
    if (source == nullptr)
        return;
    {
        // Held while learning rewrites the generator, so the clock does not meet a half-learned
        // state. The block ends before refreshFromGenerator, which locks the same mutex itself.
        const CompositionNode::GraphLock lock (g->nodeMutex);
        if (auto* p = dynamic_cast<Pattern*> (source))
            g->learnFromPattern (*p);
        else if (auto* r = dynamic_cast<Rhythm*> (source))
            g->learnFromRhythm (*r);
        else
            return;
    }
    // Queued control values date from before the learning and would overwrite parts of the result.
    panel->touched.clear();
    panel->refreshFromGenerator();
    panel->learnStatusLabel.setText ("Learned from " + generatorMenuNodeName (*source), juce::dontSendNotification);
    panel->reportEdit (true);
}

int GeneratorEditorPanel::generateVariations (Generator& source, CompositionNode& target, int count)
{
    // Counts the states before and after to learn how many were really added: a target that goes
    // from 3 to 7 returns 4. A node that is neither a pattern nor a rhythm is left alone and
    // returns 0. The lock is on the source, which the fill calls read from.
    const CompositionNode::GraphLock lock (source.nodeMutex);
    const int before = target.getNumStates();
    if (auto* p = dynamic_cast<Pattern*> (&target))
        source.fillPatternStates (*p, count, source.loopLength);
    else if (auto* r = dynamic_cast<Rhythm*> (&target))
        source.fillRhythmStates (*r, count, source.loopLength);
    return target.getNumStates() - before;
}

void GeneratorEditorPanel::handleVariationsResult (juce::Component::SafePointer<GeneratorEditorPanel> panel, const juce::Uuid& generatorId,
                                                   const std::vector<juce::Uuid>& nodeIds, int result)
{
    // The checks match those in handleLearnResult: panel alive, a real menu item, a project, and
    // still the same generator.
    if (panel == nullptr || result < 1 || result > (int) nodeIds.size() || panel->project == nullptr)
        return;
    auto* g = panel->generator;
    if (g == nullptr || g->getId() != generatorId)
        return;
    auto* target = panel->project->findNode (nodeIds[(size_t) result - 1]);
    // The type is tested here as well, so that the success text and the committed edit below are
    // not produced for a node that cannot take variations.
    if (target == nullptr || (dynamic_cast<Pattern*> (target) == nullptr && dynamic_cast<Rhythm*> (target) == nullptr))
        return;
    // The text reports the counted difference and not the number asked for, which can be higher
    // when the target runs out of room.
    const int added = generateVariations (*g, *target, variationCount);
    panel->learnStatusLabel.setText ("Generated " + juce::String (added) + " variations to " + generatorMenuNodeName (*target),
                                     juce::dontSendNotification);
    panel->reportEdit (true);
}

//==============================================================================
void GeneratorEditorPanel::resized()
{
    // The base class places the header first; the code below then moves the title aside and needs
    // those bounds.
    NodeEditorPanel::resized();
    const int width = getWidth(), height = getHeight();

    // Randomize sits at the header's right, left of the freeze toggle.
    int a = std::max (0, width - 16);
    // The freeze toggle takes 32 from the right when it sits in this header. In a panel 600 wide,
    // a is 584 without it and 552 with it, so the button starts at 8 + 552 - 94 = 466.
    if (freezeButton.isVisible() && freezeButton.getParentComponent() == this)
        a -= std::min (a, 32);
    const int rw = std::min (a, 94);
    randomizeButton.setBounds (8 + a - rw, 6, rw, std::max (0, std::min (height, 40) - 12));
    // The title gives way to the button rather than running under it.
    for (auto* label : { &titleLabel, &subtitleLabel })
        if (label->getRight() > randomizeButton.getX() - 6)
            label->setBounds (label->getBounds().withRight (std::max (label->getX(), randomizeButton.getX() - 6)));

    // Headings are not components. They are collected anew by each layout and drawn by paint, so
    // the old page's entries must go first.
    sectionHeadings.clear();
    degreeArea = {};

    const auto content = getContentBounds();
    const int cx = content.getX(), cw = content.getWidth();
    int cy = content.getY();
    int left = content.getHeight();
    // Hands out height from what is left and never more: with 20 left, a request for 34 returns
    // 20. The positions in cy still advance by the full amounts, so in a short panel the rows
    // shrink to nothing instead of sliding over each other.
    const auto take = [&left] (int h) { const int t = std::clamp (h, 0, std::max (left, 0)); left -= t; return t; };

    stateSelector.setBounds (cx, cy, cw, take (28));
    cy += 28;
    take (6);
    cy += 6;
    const int tabHeight = take (34);
    int tx = cx;
    for (int i = 0; i < 3; ++i)
    {
        // A tab is a third of the width, at most 170, and does not reach past the right edge.
        const int tw = std::min ({ cw / 3, 170, std::max (0, cx + cw - tx) });
        tabs[(size_t) i].setBounds (tx, cy, tw, tabHeight);
        tabs[(size_t) i].setToggleState (i == currentPage, juce::dontSendNotification);
        tx += tw;
    }
    cy += 34;
    take (18);
    // The page starts 28 + 6 + 34 + 18 = 86 below the top of the content.
    const int y0 = cy + 18;

    const bool twoColumns = width >= generatorTwoColumnWidth;
    const int w = twoColumns ? std::max (0, (cw - 32) / 2) : cw;
    const int x1 = cx;
    const int x2 = twoColumns ? cx + w + 32 : cx;
    // When stacked, the second half starts 24 below the end of the first: 300 + 24 on the first
    // two pages and 196 + 24 on the last. These are the heights used in preferredHeightFor.
    const int y2 = twoColumns ? y0 : y0 + (currentPage == 2 ? 220 : 324);

    // Collects what this layout has given a place. The pass after the pages hides the page
    // controls missing from it, so a control set up without one of the helpers below would stay
    // invisible.
    std::vector<juce::Component*> placed;
    const auto heading = [this] (const juce::String& text, int x, int y, int hw) { sectionHeadings.push_back ({ text, { x, y, hw, 24 } }); };
    // A caption of 20 above a control of 28 makes a block of 48; the rows are 54 apart, which
    // leaves 6 between them.
    const auto placeLabelled = [this, &placed] (juce::Component& c, int x, int y, int lw)
    {
        if (auto* caption = captionFor (c))
        {
            caption->setBounds (x, y, std::max (0, lw), 20);
            placed.push_back (caption);
        }
        c.setBounds (x, y + 20, std::max (0, lw), 28);
        placed.push_back (&c);
    };
    // Splits a width into two controls with 16 between them, the right one taking the odd pixel:
    // 301 gives 142 and 143. A null right control leaves that half empty.
    const auto row = [&] (juce::Component& l, juce::Component* r, int x, int y, int rw2)
    {
        const int lw = std::min (rw2, (rw2 - 16) / 2);
        placeLabelled (l, x, y, lw);
        if (r != nullptr)
            placeLabelled (*r, x + lw + 16, y, rw2 - lw - 16);
    };
    const auto place = [&placed] (juce::Component& c, juce::Rectangle<int> r)
    {
        c.setBounds (r.withWidth (std::max (0, r.getWidth())));
        placed.push_back (&c);
    };

    if (currentPage == 0)
    {
        heading ("Pitch vocabulary", x1, y0, w);
        placeLabelled (scaleBox, x1, y0 + 34, w - 90 - 16);
        placeLabelled (rootBox, x1 + w - 90, y0 + 34, std::min (90, w));
        row (octaveRangeSlider, &baseOctaveSlider, x1, y0 + 88, w);
        place (degreeCaption, { x1, y0 + 142, w, 22 });
        // paint draws the background of this area and the numbers in it, and the end of this
        // method puts the sliders between them.
        degreeArea = { x1, y0 + 164, w, 136 };

        heading ("Rhythm & density", x2, y2, w);
        row (sourceBox, &rhythmBox, x2, y2 + 34, w);
        row (noteProbabilitySlider, &restProbabilitySlider, x2, y2 + 88, w);
        // The stored source decides which extra controls appear. Library and unknown values place
        // none, so the controls of the other sources are hidden below.
        switch (storedRhythmSource())
        {
            case 1:
                heading ("L-System structure", x2, y2 + 154, w);
                row (presetBox, &iterationsSlider, x2, y2 + 188, w);
                break;
            case 2:
                heading ("Density curve", x2, y2 + 154, w);
                row (densityShapeSlider, &densityStepsSlider, x2, y2 + 188, w);
                break;
            case 3:
                heading ("Nested Euclidean rhythm", x2, y2 + 154, w);
                row (outerHitsSlider, &outerStepsSlider, x2, y2 + 188, w);
                row (innerHitsSlider, &innerStepsSlider, x2, y2 + 242, w);
                break;
            default:
                break;
        }
    }
    else if (currentPage == 1)
    {
        heading ("Melodic development", x1, y0, w);
        row (motiveLengthSlider, &developmentBox, x1, y0 + 34, w);
        row (developmentProbabilitySlider, &variationSlider, x1, y0 + 88, w);
        heading ("Contour", x1, y0 + 158, w);
        row (contourBox, &contourStrengthSlider, x1, y0 + 192, w);
        row (contourPhraseSlider, nullptr, x1, y0 + 246, w);

        heading ("Harmony", x2, y2, w);
        place (chordProgressionToggle, { x2, y2 + 34, w / 2, 34 });
        place (followConductorToggle, { x2 + w / 2, y2 + 34, w - w / 2, 34 });
        row (progressionModeBox, &templateBox, x2, y2 + 68, w);
        placeLabelled (chordToneBiasSlider, x2, y2 + 122, w);
        heading ("Phrase structure", x2, y2 + 192, w);
        row (phraseLengthSlider, &phraseRestSlider, x2, y2 + 226, w);
        row (tensionBox, &phraseEndBox, x2, y2 + 280, w);
    }
    else
    {
        heading ("Performance expression", x1, y0, w);
        row (pressureMinSlider, &pressureMaxSlider, x1, y0 + 34, w);
        row (slideMinSlider, &slideMaxSlider, x1, y0 + 88, w);
        row (pitchBendMinSlider, &pitchBendMaxSlider, x1, y0 + 142, w);

        heading ("Musical phrasing", x2, y2, w);
        row (humanizeSlider, &registerStabilitySlider, x2, y2 + 34, w);
        row (metricAwarenessSlider, &voiceLeadingSlider, x2, y2 + 88, w);
        heading ("Learn from material", x2, y2 + 158, w);
        const int lw = std::min (w, 110);
        place (learnButton, { x2, y2 + 192, lw, 30 });
        // The gap shrinks before the second button gets a negative width in a narrow column.
        const int gap = std::min (std::max (0, w - lw), 8);
        place (variationsButton, { x2 + lw + gap, y2 + 192, std::min (std::max (0, w - lw - gap), 164), 30 });
        place (learnStatusLabel, { x2, y2 + 230, w, 24 });
    }

    // Everything on the pages that this layout did not place is hidden.
    std::vector<juce::Component*> pageComponents { &degreeCaption, &learnButton, &variationsButton, &learnStatusLabel,
                                                   &chordProgressionToggle, &followConductorToggle };
    // Most page controls are found through their writers, and the labels through the captions.
    // Components with neither are listed by hand above; a new one missing there would not be
    // hidden on the other pages.
    for (const auto& entry : writers)
        pageComponents.push_back (const_cast<juce::Component*> (entry.first));
    for (const auto& entry : captions)
        pageComponents.push_back (entry.second.get());
    for (auto* c : pageComponents)
    {
        // Degree sliders have writers but are not in placed, so this pass would hide them; they
        // are handled below. For a component that is not a slider the cast gives null, which the
        // list does not contain.
        if (degreeSliders.contains (dynamic_cast<juce::Slider*> (c)))
            continue;
        c->setVisible (std::find (placed.begin(), placed.end(), c) != placed.end());
    }

    const int n = degreeSliders.size();
    // Equal whole-pixel cells inside a margin of 8 on both sides. An area 476 wide with 7 degrees
    // gives 460 / 7 = 65, and each slider is 57 wide. The lower limit of 1 avoids a division by
    // zero when there are no sliders.
    const int cell = std::max (0, degreeArea.getWidth() - 16) / std::max (n, 1);
    for (int i = 0; i < n; ++i)
    {
        auto* s = degreeSliders[i];
        s->setVisible (currentPage == 0);
        s->setBounds (degreeArea.getX() + 8 + i * cell + 4, degreeArea.getY() + 22, std::max (0, cell - 8), 92);
    }
}

void GeneratorEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    const auto textColour = findColour (juce::Label::textColourId);

    g.setFont (OrvelLookAndFeel::getFont (3, 15.0f));
    g.setColour (textColour);
    for (const auto& h : sectionHeadings)
        g.drawText (h.text, h.area, juce::Justification::centredLeft, true);

    // The remaining drawing belongs to the degree sliders, which are shown on the first page.
    if (currentPage != 0 || degreeArea.isEmpty())
        return;
    const auto fieldId = (int) OrvelLookAndFeel::fieldBackgroundColourId;
    // Asks whether the colour is set before fetching it, since findColour has no useful answer for
    // an id that neither the component nor the look and feel knows. The window background stands
    // in for it then.
    const auto field = isColourSpecified (fieldId) || getLookAndFeel().isColourSpecified (fieldId)
                           ? findColour (fieldId)
                           : findColour (juce::ResizableWindow::backgroundColourId);
    g.setColour (field);
    g.fillRoundedRectangle (degreeArea.toFloat(), 4.0f);

    g.setColour (textColour);
    for (int i = 0; i < degreeSliders.size(); ++i)
    {
        const auto* s = degreeSliders[i];
        g.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
        // The degree number lies 116 below the top of the area, just under the slider, which spans
        // 22 to 114.
        g.drawText (juce::String (i + 1), s->getX(), degreeArea.getY() + 136 - 20, s->getWidth(), 18, juce::Justification::centred, true);
        g.setFont (OrvelLookAndFeel::getFont (2, 13.0f));
        // The weight is shown as a percentage above the slider, so 0.5 reads 50. It follows a drag
        // because applyToGenerator ends with a repaint.
        g.drawText (juce::String (juce::roundToInt (s->getValue() * 100.0)), s->getX(), degreeArea.getY() + 4, s->getWidth(), 16,
                    juce::Justification::centred, true);
    }
}

} // namespace orvel
