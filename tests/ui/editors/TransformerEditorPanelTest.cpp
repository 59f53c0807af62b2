// Layout, linked fields, model status and teaching of the transformer editor.

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "ui/editors/TransformerEditorTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::transformerEditorPanelTest
{

// Drives a TransformerEditorPanel on a real desktop window and checks what it shows and what it
// writes back to the edited node. Every test wraps a node in ShownTransformerEditor, which keeps a
// plain pointer to it, so nodes are declared first and outlive the panel. Edits go in through
// knobs, choice boxes, buttons or setNode, and results are read from the node's fields, the
// panel's labels and the recorded change reports. The panel's timer is stopped there, so model
// status text moves on only when a test calls panelTimerTick. Tests that need a load menu build on
// a project fixture that owns the nodes.
NoteEvent noteOnAt (int pitch)
{
    NoteEvent e;
    e.pitch = pitch;
    e.isNoteOn = true;
    e.duration = 0.5;
    return e;
}

//==============================================================================
TEST (TransformerEditorPanel, HeightsAndSeparatorFollowTheRowsOfEachKind)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        const char* kind;
        std::unique_ptr<Transformer> transformer;
        int height;
        bool separator;
    };
    // A plain array fits here because Case holds a unique_ptr: the entries are move-only, so an
    // initializer list could not fill a std::vector with them.
    Case cases[] = {
        { "latch", std::make_unique<Latch>(), 86, false },
        { "probability gate", std::make_unique<ProbabilityGate>(), 164, false },
        { "set channel", std::make_unique<SetMidiChannel>(), 114, false },
        { "strum", std::make_unique<Strum>(), 204, true },
        { "euclidean rhythm", std::make_unique<EuclideanRhythm>(), 78 + 104 + 6, false },
        { "markov chain", std::make_unique<MarkovChain>(), 78 + 80 + 12 + 28 + 28 + 24 + 6, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // The panel borrows the transformer, and both it and its window go away at the end of each
        // pass, before the array that owns the transformer does.
        ShownTransformerEditor shown (c.transformer.get());
        EXPECT_EQ (shown.panel.getPreferredHeight(), c.height);
        EXPECT_EQ (! shown.panel.separatorYs.empty(), c.separator);
    }

    // Strum: the separator lies 6 px below the knob row's 4 px gap, the choice row 6 px further.
    Strum strum;
    ShownTransformerEditor shown (&strum);
    // Positions are measured from the content area shrunk by 6 px, so the checks hold wherever the
    // window lies. Spread runs from 28 to 102 px below that top edge, which puts the separator at
    // 112 and the Direction box at 118.
    const auto content = shown.panel.getContentBounds().reduced (6);
    auto* spread = shown.knob ("Spread");
    // Stops the test here if no knob has this caption, since the next lines dereference the
    // pointer.
    ASSERT_NE (spread, nullptr);
    EXPECT_EQ (spread->getBounds(), juce::Rectangle<int> (content.getX(), content.getY() + 28, 60, 74));
    ASSERT_EQ (shown.panel.separatorYs.size(), 1u);
    EXPECT_EQ (shown.panel.separatorYs[0], spread->getBottom() + 4 + 6);
    EXPECT_EQ (shown.choice ("Direction")->getY(), shown.panel.separatorYs[0] + 6);
    EXPECT_EQ (shown.choice ("Direction")->getWidth(), 130);
}

TEST (TransformerEditorPanel, KnobsSitFourToARowAndPitchKnobsReadNoteNames)
{
    ASSERT_TRUE (displayAvailable());
    NoteFilter filter;
    ShownTransformerEditor shown (&filter);
    const auto content = shown.panel.getContentBounds().reduced (6);
    const char* captions[] = { "Min Pitch", "Max Pitch", "Min Vel", "Max Vel" };
    // Knobs are 64 px apart, a 60 px knob plus a 4 px gap, so the four start at x offsets 0, 64,
    // 128 and 192 and share one row.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (shown.knob (captions[i])->getPosition(), juce::Point<int> (content.getX() + i * 64, content.getY() + 28));
    // Asks the slider for the text of a value without moving it, so the filter is left alone. The
    // octave is pitch / 12 - 2: 61 gives 5 - 2 = 3 with remainder 1, hence C#3, and 127 gives 10 -
    // 2 = 8 with remainder 7, hence G8.
    EXPECT_EQ (shown.knob ("Min Pitch")->slider.getTextFromValue (61), "C#3");
    EXPECT_EQ (TransformerEditorPanel::pitchName (0), "C-2");
    EXPECT_EQ (TransformerEditorPanel::pitchName (127), "G8");
    EXPECT_EQ (TransformerEditorPanel::pitchName (60), "C3");
}

TEST (TransformerEditorPanel, SetNodeRebuildsForTheNewKindAndLeavesTheToggleForOtherNodes)
{
    ASSERT_TRUE (displayAvailable());
    ProbabilityGate gate;
    // Set before the panel opens, so the toggle must pick up the off state from the node. The
    // switch to the rhythm below then has to turn it on again.
    gate.enabled = false;
    EuclideanRhythm euclid;
    Pattern pattern;

    ShownTransformerEditor shown (&gate);
    EXPECT_FALSE (shown.panel.enabledToggle.getToggleState());
    shown.panel.setNode (&euclid);
    EXPECT_TRUE (shown.panel.enabledToggle.getToggleState());
    EXPECT_NE (shown.panel.euclideanStrip, nullptr);
    EXPECT_NE (shown.knob ("Steps"), nullptr);

    // Turns the toggle off without running its callback. With the toggle off, the check after the
    // next switch can tell a kept state from one reset to on, and no change report is recorded.
    shown.panel.enabledToggle.setToggleState (false, juce::dontSendNotification);
    shown.panel.setNode (&pattern);
    // A Pattern is a composition node but not a transformer, so the panel has no knobs or strip to
    // build and falls back to 86 px, the same height as a Latch.
    EXPECT_EQ (shown.panel.getTransformer(), nullptr);
    EXPECT_FALSE (shown.panel.enabledToggle.getToggleState()) << "the toggle keeps its state";
    EXPECT_EQ (shown.panel.euclideanStrip, nullptr);
    EXPECT_EQ (shown.panel.knobs.size(), 0);
    EXPECT_EQ (shown.panel.getPreferredHeight(), 86);
    // Switching nodes is not an edit, so neither setNode call may report a change.
    EXPECT_TRUE (shown.reports.empty());
}

//==============================================================================
TEST (TransformerEditorPanel, LinkedFieldsStayInOrder)
{
    ASSERT_TRUE (displayAvailable());
    {
        MidiRoundRobin robin;
        robin.firstChannel = 2;
        robin.lastChannel = 5;
        ShownTransformerEditor shown (&robin);
        // A synchronous notification runs the slider's listeners before setValue returns, so the
        // fields can be checked on the very next line.
        shown.knob ("First Ch")->slider.setValue (9, juce::sendNotificationSync);
        EXPECT_EQ (robin.firstChannel, 9);
        EXPECT_EQ (robin.lastChannel, 9) << "First Ch above Last Ch raises the last channel";
        // The pair is not symmetric: raising First Ch pushes the last channel up, but lowering
        // Last Ch leaves the first channel alone. Asking for 3 with a first channel of 9 therefore
        // stores 9.
        shown.knob ("Last Ch")->slider.setValue (3, juce::sendNotificationSync);
        EXPECT_EQ (robin.lastChannel, 9) << "Last Ch below First Ch stores the first channel";
    }
    {
        RandomTranspose random;
        random.setParameterValue ("minSemi", 0.0f);
        random.setParameterValue ("maxSemi", 3.0f);
        // The parameter and the plain field are set separately so that both start at 3. The checks
        // below likewise read both, because an edit has to reach the two of them.
        random.maxSemitones = 3;
        ShownTransformerEditor shown (&random);
        shown.knob ("Min Semi")->slider.setValue (5, juce::sendNotificationSync);
        EXPECT_EQ (random.minSemitones, 5);
        EXPECT_EQ (random.maxSemitones, 5);
        EXPECT_EQ (random.findParameter ("minSemi")->getValue(), 5.0f);
        EXPECT_EQ (random.findParameter ("maxSemi")->getValue(), 5.0f);
        EXPECT_EQ (shown.knob ("Max Semi")->slider.getValue(), 5.0) << "the Max knob follows";
        // Here either knob pushes the other, unlike the channel pair above: a maximum of -7 below
        // the minimum of 5 pulls the minimum down to -7.
        shown.knob ("Max Semi")->slider.setValue (-7, juce::sendNotificationSync);
        EXPECT_EQ (random.minSemitones, -7);
        EXPECT_EQ (shown.knob ("Min Semi")->slider.getValue(), -7.0);
    }
    {
        EuclideanRhythm euclid;
        euclid.steps = 5;
        // Writing steps directly does not go through the panel, so the pattern is rebuilt by hand
        // before the editor opens on it.
        euclid.rebuildPattern();
        ShownTransformerEditor shown (&euclid);
        shown.knob ("Hits")->slider.setValue (8, juce::sendNotificationSync);
        // Hits are capped at the step count: 8 requested over 5 steps stores 5, which fills every
        // step.
        EXPECT_EQ (euclid.hits, 5);
        EXPECT_EQ (euclid.getPattern(), std::vector<bool> (5, true));
        shown.knob ("Hits")->slider.setValue (2, juce::sendNotificationSync);
        shown.knob ("Rotation")->slider.setValue (7, juce::sendNotificationSync);
        EXPECT_EQ (euclid.rotation, 4) << "the knob stops one short of the step count";
        shown.knob ("Rotation")->slider.setValue (2, juce::sendNotificationSync);
        EXPECT_EQ (euclid.rotation, 2);
        // Two hits over five steps fall on steps 0 and 2. Rotating left by two moves step 2 to 0
        // and step 0 to (0 - 2) mod 5 = 3.
        EXPECT_EQ (euclid.getPattern(), (std::vector<bool> { true, false, false, true, false }))
            << "x.x.. rotated left by two";
        // Declared by value, so it stays a snapshot of the pattern to compare with after the next
        // edit.
        const auto before = euclid.getPattern();
        shown.knob ("Step Len")->slider.setValue (1.0, juce::sendNotificationSync);
        EXPECT_EQ (euclid.stepLength, 1.0);
        EXPECT_EQ (euclid.getPattern(), before) << "the step length leaves the pattern";
    }
}

TEST (TransformerEditorPanel, UnknownScaleNameShowsNoSelectionAndIsKept)
{
    ASSERT_TRUE (displayAvailable());
    ScaleQuantizer quantizer;
    quantizer.scaleName = "No Such Scale";
    quantizer.rootNote = 4;
    ShownTransformerEditor shown (&quantizer);
    // An id of 0 is how a JUCE ComboBox says that nothing is selected.
    EXPECT_EQ (shown.choice ("Scale")->getSelectedId(), 0);
    EXPECT_EQ (shown.choice ("Root")->getText(), "E");
    // Edits the root while the scale box is empty. The root must reach 11, the last of the twelve
    // notes counted from C = 0, and the unmatched scale name must not be overwritten along the
    // way.
    shown.stepChoiceToEnd (*shown.choice ("Root"), true);
    EXPECT_EQ (quantizer.scaleName, "No Such Scale");
    EXPECT_EQ (quantizer.rootNote, 11);
}

//==============================================================================
TEST (TransformerEditorPanel, MarkovStatusFollowsLearningAndClearingAtTheRefreshTick)
{
    ASSERT_TRUE (displayAvailable());
    MarkovChain chain;
    chain.mode = MarkovChain::learn;
    ShownTransformerEditor shown (&chain);
    ASSERT_NE (shown.panel.modelStatusLabel, nullptr);
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "No model");
    EXPECT_EQ (shown.panel.loadButton, nullptr);

    // Feeds the chain directly, as playback events would arrive, without telling the panel. The
    // label can therefore lag behind the table until a tick reads it.
    for (int pitch : { 60, 62, 64, 62, 60 })
        chain.receiveNoteEvent (noteOnAt (pitch));
    const auto learned = (int) chain.getTable().size();
    // Guards the later text check: an empty table would read "No model" both before and after the
    // refresh and prove nothing.
    ASSERT_GT (learned, 0);
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "No model") << "only the refresh tick reads the table";
    // Every 15th tick refreshes: fifteen ticks in a row hold exactly one.
    for (int i = 0; i < 15; ++i)
        shown.panel.panelTimerTick();
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), juce::String (learned) + " contexts learned");

    // The click empties the chain's table at once, but the label still shows the old count because
    // this button leaves the text to the refresh.
    ASSERT_TRUE (clickComponent (*shown.panel.clearButton));
    EXPECT_TRUE (chain.getTable().empty());
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), juce::String (learned) + " contexts learned")
        << "the line catches up at the next refresh";
    for (int i = 0; i < 15; ++i)
        shown.panel.panelTimerTick();
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "No model");
}

// Gives each test its own engine and an empty project. Members are destroyed in reverse order, so
// the project goes first while the engine it was built on still exists.
struct TransformerEditorProject : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);

    // Creates a node of type T, hands its ownership to the project and returns a borrowed pointer
    // of the concrete type. The pointer is good until the project removes the node or is
    // destroyed.
    template <typename T>
    T* add (const juce::String& name)
    {
        auto* node = dynamic_cast<T*> (project->addNode (std::make_unique<T>()));
        node->name = name;
        return node;
    }
};

TEST_F (TransformerEditorProject, LoadFromARhythmTeachesQuarterBeatNotesOfTheLaneNote)
{
    ASSERT_TRUE (displayAvailable());
    auto* learner = add<StyleLearner> ("Learner");
    // Has no hits, so it must be absent from the menu, which lists just the sources with something
    // to learn from.
    add<Rhythm> ("Empty Rhythm");
    auto* pattern = add<Pattern> ("Melody");
    pattern->addNote ({ 0.0, 1.0, 67, 0.7f, 1 });
    auto* rhythm = add<Rhythm> ("Kick");
    // Differs from the node name "Kick" so that the checks show which one the user sees: the menu
    // item and the status line both use the display name. Melody has none set here and appears
    // under its node name.
    rhythm->displayName = "Four Floor";
    rhythm->setLaneNote (2, 36);
    rhythm->setHit (2, 0.0, 0.9f);
    rhythm->setHit (2, 1.0, 0.6f);

    // Each hit becomes a note starting at the hit's position, 0.25 long, on channel 1, with the
    // lane's note as pitch and the hit's own velocity.
    const auto notes = TransformerEditorPanel::notesForLearning (*rhythm);
    ASSERT_EQ (notes.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (notes[i].start, (double) i);
        EXPECT_EQ (notes[i].duration, 0.25);
        EXPECT_EQ (notes[i].pitch, 36);
        EXPECT_EQ (notes[i].channel, 1);
        EXPECT_FLOAT_EQ (notes[i].velocity, i == 0 ? 0.9f : 0.6f);
    }

    ShownTransformerEditor shown (learner);
    // The menu is built from the nodes of this project, so it must be set before buildLoadMenu is
    // called.
    shown.panel.project = project.get();
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "No model loaded");
    // Builds the menu without opening it, so its items and the matching list of node ids can be
    // read directly.
    const auto load = shown.panel.buildLoadMenu();
    std::vector<juce::String> items;
    for (juce::PopupMenu::MenuItemIterator it (load.menu); it.next();)
        items.push_back (it.getItem().text);
    EXPECT_EQ (items, (std::vector<juce::String> { "Pattern: Melody", "Rhythm: Four Floor" }));
    ASSERT_EQ (load.nodeIds.size(), 2u);

    juce::Component::SafePointer<TransformerEditorPanel> weak (&shown.panel);
    // Menu results count from 1, so 2 picks nodeIds[1], the rhythm. The learned pitch range of 36
    // to 36 confirms it, as Melody's note uses 67.
    TransformerEditorPanel::handleLoadMenuResult (weak, learner->getId(), load.nodeIds, 2);
    const auto profile = learner->getProfile();
    EXPECT_EQ (profile.pitchMin, 36);
    EXPECT_EQ (profile.pitchMax, 36);
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "Learned from Four Floor");
    EXPECT_EQ (shown.reports, std::vector<bool> { true });

    shown.panel.panelTimerTick();   // the panel's first tick refreshes
    // How many keys two notes of equal pitch produce is the learner's affair, so the expected line
    // is worked out from its count, including the case of none.
    const int keys = learner->getNumTransitionKeys();
    const auto countLine = keys >= 1 ? juce::String (keys) + " contexts learned" : juce::String ("No model loaded");
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), countLine);

    ASSERT_TRUE (clickComponent (*shown.panel.clearButton));
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "Model cleared");
    EXPECT_EQ (shown.reports, (std::vector<bool> { true, true }));
    // The first tick above refreshed, so the next fourteen do not and the fifteenth does. That
    // leaves room to see the "Model cleared" text survive in between.
    for (int i = 0; i < 14; ++i)
        shown.panel.panelTimerTick();
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), "Model cleared") << "until the next refresh";
    shown.panel.panelTimerTick();
    EXPECT_EQ (shown.panel.modelStatusLabel->getText(), countLine)
        << "the learner clears at its next event; the refresh shows what it holds";
}

TEST_F (TransformerEditorProject, LoadMenuWithoutDataAndLateOrStaleResultsDoNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto* learner = add<StyleLearner> ("Learner");
    auto* other = add<StyleLearner> ("Other");
    add<Pattern> ("Empty");
    ShownTransformerEditor shown (learner);
    shown.panel.project = project.get();

    const auto empty = shown.panel.buildLoadMenu();
    juce::PopupMenu::MenuItemIterator it (empty.menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "(No patterns or rhythms with data)");
    // The placeholder is disabled and has id -1, which cannot be mistaken for a one-based position
    // in nodeIds.
    EXPECT_EQ (it.getItem().itemID, -1);
    EXPECT_FALSE (it.getItem().isEnabled);
    EXPECT_FALSE (it.next());

    auto* rhythm = add<Rhythm> ("Drums");
    rhythm->setLaneNote (0, 38);
    rhythm->setHit (0, 0.5, 0.8f);
    const auto load = shown.panel.buildLoadMenu();
    ASSERT_EQ (load.nodeIds.size(), 1u);
    juce::Component::SafePointer<TransformerEditorPanel> weak (&shown.panel);

    // 0 is what JUCE reports for a dismissed menu, -1 is the placeholder's id, and 2 lies one past
    // the single entry listed.
    for (int result : { 0, -1, 2 })
        TransformerEditorPanel::handleLoadMenuResult (weak, learner->getId(), load.nodeIds, result);
    // A default-constructed analysis stands for a learner that was never taught, so equality means
    // the profile is untouched.
    EXPECT_EQ (learner->getProfile().pitchMin, StyleAnalysis().pitchMin) << "dismissed or unknown results teach nothing";

    // The panel now shows another learner: a late result for the first teaches nobody.
    shown.panel.setNode (other);
    // Result 1 is a valid choice and the panel is alive, so the mismatch between the id the menu
    // was opened for and the node now shown is what must reject it.
    TransformerEditorPanel::handleLoadMenuResult (weak, learner->getId(), load.nodeIds, 1);
    EXPECT_EQ (other->getProfile().pitchMin, StyleAnalysis().pitchMin);
    EXPECT_EQ (learner->getProfile().pitchMin, StyleAnalysis().pitchMin);

    // The listed node was deleted while the menu was open.
    shown.panel.setNode (learner);
    // Frees the node, so the rhythm pointer must not be used after this. The panel shows the first
    // learner again, which leaves the failed lookup of the listed id as the reason to do nothing.
    project->removeNode (rhythm);
    TransformerEditorPanel::handleLoadMenuResult (weak, learner->getId(), load.nodeIds, 1);
    EXPECT_EQ (learner->getProfile().pitchMin, StyleAnalysis().pitchMin);
    EXPECT_TRUE (shown.reports.empty());

    // A null SafePointer is what the callback would hold if the panel had been deleted while the
    // menu was open. Returning without a crash is the whole check.
    TransformerEditorPanel::handleLoadMenuResult (nullptr, learner->getId(), load.nodeIds, 1);
}

TEST_F (TransformerEditorProject, SetNodeWhileTheLoadMenuIsOpenLeavesNothingDangling)
{
    ASSERT_TRUE (displayAvailable());
    auto* learner = add<StyleLearner> ("Learner");
    auto* pattern = add<Pattern> ("Melody");
    pattern->addNote ({ 0.0, 1.0, 67, 0.7f, 1 });
    // Declared before the editor so that it is still alive when the panel showing it is destroyed.
    Latch latch;
    ShownTransformerEditor shown (learner);
    shown.panel.project = project.get();
    ASSERT_TRUE (clickComponent (*shown.panel.loadButton));
    // The menu window may not be up when the click returns, so the test polls for it instead of
    // assuming it is there.
    ASSERT_TRUE (engine::test::waitFor ([] { return findOpenMenuWindow() != nullptr; }, 10000)) << "the menu was open";
    // Switches nodes while the menu is still open, which removes the load button that opened it.
    // The menu's result arrives after that and must not touch the old button or teach the old
    // learner.
    shown.panel.setNode (&latch);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the menu was open";
    // Lets the dismissed menu deliver its result before the checks, otherwise they could pass too
    // early.
    pumpUiMessages (30);
    EXPECT_EQ (shown.panel.loadButton, nullptr);
    EXPECT_EQ (learner->getProfile().pitchMin, StyleAnalysis().pitchMin);
    EXPECT_TRUE (shown.reports.empty());
}

//==============================================================================
TEST (TransformerEditorPanel, SurvivesStepsBelowOneAndChannelsOutOfRange)
{
    ASSERT_TRUE (displayAvailable());
    EuclideanRhythm euclid;
    // With no steps the usual upper limit for rotation, steps - 1, would be -1. The stored
    // rotation must stop at 0 instead, and so must the hits.
    euclid.steps = 0;
    euclid.rebuildPattern();
    {
        ShownTransformerEditor shown (&euclid);
        shown.knob ("Rotation")->slider.setValue (7, juce::sendNotificationSync);
        EXPECT_EQ (euclid.rotation, 0);
        shown.knob ("Hits")->slider.setValue (4, juce::sendNotificationSync);
        EXPECT_EQ (euclid.hits, 0);
        // Painting happens in the message loop, so the pump is needed for the strip to actually
        // draw itself with zero steps.
        shown.panel.euclideanStrip->repaint();
        pumpUiMessages (20);
        // Changes the step count behind the panel's back, so the next edit has to cope with a
        // negative value read from the node. That edit uses 5, not the earlier 4, as a slider
        // notifies its listeners only when its value changes.
        euclid.steps = -3;
        shown.knob ("Hits")->slider.setValue (5, juce::sendNotificationSync);
        EXPECT_EQ (euclid.hits, 0);
    }

    for (int stored : { 0, 99 })
    {
        SCOPED_TRACE (stored);
        SetMidiChannel channel;
        channel.channel = stored;
        // Sets the parameter to a valid channel while the field keeps its out-of-range value, so
        // the two disagree when the editor opens.
        channel.setParameterValue ("channel", 1.0f);
        ShownTransformerEditor shown (&channel);
        EXPECT_EQ (shown.choice ("Channel")->getSelectedId(), 1) << "the parameter decides";
        EXPECT_EQ (channel.channel, stored) << "opening writes nothing";
        // Stepping to the last item is a real edit, so now the field is written and the stray 0 or
        // 99 gives way to 16.
        shown.stepChoiceToEnd (*shown.choice ("Channel"), true);
        EXPECT_EQ (channel.channel, 16);
    }
}

} // namespace orvel::test::transformerEditorPanelTest
