/*
 * Drives a real MainComponent, built on a test engine, through the callbacks and buttons of its
 * editors and panels, and checks what the window and its project do in answer. In the editor tests
 * a node goes into the project, an editor for it goes to setEditorPanel, which connects the
 * editor's callbacks, and the test then fires them. Results are read from the status text, the
 * project's state version (one more for each undo step), the pending-change flag and the live
 * input. Editors made as locals are detached with setEditorPanel (nullptr) before they go out of
 * scope, since the fixture's window outlives them.
 */
#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "ui/editors/EditorStandIns.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/effects/InternalEffectEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/rhythm/RhythmEditorPanel.h"
#include "ui/transport/TransportPanel.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"

#include <gtest/gtest.h>

namespace orvel::test::editorPanelRequestsTest
{

// Members are built in the order they are declared, so the home folder and the runtime directory
// are already redirected when MainComponent is constructed, and they stay so until it is
// destroyed. Keep main last.
struct RequestsFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());

    // The project owns the node and the returned pointer is a plain reference to it. The name
    // matters, because the tests expect it inside status texts such as "Record armed: Pattern 1".
    CompositionNode* addPattern()
    {
        auto node = std::make_unique<Pattern>();
        node->name = "Pattern 1";
        return main->getProject().addNode (std::move (node));
    }
};

TEST_F (RequestsFixture, StatusResizeAndNodeChangesReachTheWindow)
{
    auto* node = addPattern();
    PlainEditor editor (node);
    main->setEditorPanel (&editor);
    EXPECT_EQ (editor.project, &main->getProject());
    // Calling an empty std::function throws, so the test stops here if one of the callbacks was
    // left unconnected.
    ASSERT_TRUE (editor.onStatusMessage != nullptr && editor.onNodeChanged != nullptr && editor.onResizeRequested != nullptr);

    editor.onStatusMessage ("Cutoff 1.2 kHz");
    EXPECT_EQ (main->getStatusText(), "Cutoff 1.2 kHz");
    // An empty message does not blank the status line but brings back the resting text.
    editor.onStatusMessage ({});
    EXPECT_EQ (main->getStatusText(), "Ready");

    // A change marked for now is one undo step at once; one marked for later waits for the tick.
    const int before = main->getProject().getStateVersion();
    // False means "later": the change is flagged as pending and the version stays put. The tick is
    // called by hand, so no timer has to run; it takes the version to before + 1, and the
    // immediate change below takes it to before + 2.
    editor.onNodeChanged (false);
    EXPECT_TRUE (main->hasPendingChange());
    EXPECT_EQ (main->getProject().getStateVersion(), before);
    main->timerCallback();
    EXPECT_EQ (main->getProject().getStateVersion(), before + 1);
    editor.onNodeChanged (true);
    EXPECT_FALSE (main->hasPendingChange());
    EXPECT_EQ (main->getProject().getStateVersion(), before + 2);

    main->setSize (1600, 1000);
    main->setDockedPanel (MainComponent::DockedPanel::editor);
    // The window has been sized and the editor dock chosen first, so there is a layout in which
    // the override can show. The request then has to carry the 150 px through to the viewport
    // around the editor.
    editor.setHeightOverride (150);
    editor.onResizeRequested();
    EXPECT_EQ (main->getEditorViewport()->getHeight(), 150);
    main->setEditorPanel (nullptr);
}

TEST_F (RequestsFixture, EditorsAutomateThroughTheSongRegistryAndSongEditsAreUndoSteps)
{
    auto* node = addPattern();
    PlainEditor editor (node);
    main->setEditorPanel (&editor);

    auto& song = main->getProject().getSongController();
    // The addresses are compared: the editor must work on the song's own registry, not on a copy,
    // or its automation would not reach the song.
    ASSERT_EQ (editor.automation, &song.getParameterRegistry());
    EXPECT_FALSE (editor.automation->getDescriptorsOf (node->getId()).empty()); // the registry is filled

    ASSERT_TRUE (song.onSongModified != nullptr);
    const int before = main->getProject().getStateVersion();
    // A song edit counts as an immediate change: the version rises without a timer tick and
    // nothing is left pending.
    song.onSongModified();
    EXPECT_EQ (main->getProject().getStateVersion(), before + 1);
    EXPECT_FALSE (main->hasPendingChange());
    main->setEditorPanel (nullptr);
}

TEST_F (RequestsFixture, PresetRequestsNameTheShownNode)
{
    auto* node = addPattern();
    PresetEditor editor (node);
    main->setEditorPanel (&editor);
    ASSERT_TRUE (editor.onSavePreset != nullptr && editor.onBrowsePresets != nullptr);

    editor.onSavePreset();   // nobody provides the flow yet: nothing happens
    std::vector<juce::String> asked;
    // These handlers are set after the editor was attached, yet its callbacks must reach them. The
    // window therefore has to look them up at the moment of the call, not copy them in
    // setEditorPanel.
    main->onSavePresetForNode = [&asked] (CompositionNode& n) { asked.push_back ("save " + n.name); };
    main->onBrowsePresetsForNode = [&asked] (CompositionNode& n) { asked.push_back ("browse " + n.name); };
    editor.onSavePreset();
    editor.onBrowsePresets();
    EXPECT_EQ (asked, (std::vector<juce::String> { "save Pattern 1", "browse Pattern 1" }));
    main->setEditorPanel (nullptr);
}

// The effect editor's "Save as Preset..." and "Browse All..." name the node the window shows.
TEST_F (RequestsFixture, EffectEditorPresetMenuRequestsNameTheShownNode)
{
    auto* node = main->getProject().loadInternalEffectAsNode ("delay");
    ASSERT_NE (node, nullptr);
    InternalEffectEditorPanel editor (node);
    main->setEditorPanel (&editor);
    ASSERT_TRUE (editor.onSavePreset != nullptr && editor.onBrowsePresets != nullptr);

    std::vector<CompositionNode*> saved, browsed;
    main->onSavePresetForNode = [&saved] (CompositionNode& n) { saved.push_back (&n); };
    main->onBrowsePresetsForNode = [&browsed] (CompositionNode& n) { browsed.push_back (&n); };
    // The menu's result handler is called directly with an item id, so no popup has to open. After
    // each call both lists are checked, which shows that one id does not set off the other request
    // too.
    InternalEffectEditorPanel::handlePresetMenuResult (&editor, InternalEffectEditorPanel::saveItemId);
    EXPECT_EQ (saved, std::vector<CompositionNode*> { node });
    EXPECT_TRUE (browsed.empty());
    InternalEffectEditorPanel::handlePresetMenuResult (&editor, InternalEffectEditorPanel::browseItemId);
    EXPECT_EQ (browsed, std::vector<CompositionNode*> { node });
    EXPECT_EQ (saved.size(), 1u);
    main->setEditorPanel (nullptr);
}

// The equaliser's editor is taller below 1000 px: shown in a narrow window it gets that height.
TEST_F (RequestsFixture, AnEffectEditorShownNarrowGetsTheHeightItsWidthCallsFor)
{
    auto* node = main->getProject().loadInternalEffectAsNode ("eq");
    ASSERT_NE (node, nullptr);
    main->setSize (900, 1200);
    // Here the window creates the panel itself, so the test fetches it back and casts it instead
    // of owning a local editor.
    main->showEditorForNode (node);
    auto* panel = dynamic_cast<InternalEffectEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_LT (panel->getWidth(), 1000);
    // Waits for the panel's request for a new layout, which comes as a message.
    auto waitForHeight = [panel] (int height)
    {
        // Gives up after five seconds and returns whatever height the panel then has, so a failing
        // comparison prints the real height instead of just a timeout.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        // With true, the dispatch call returns false when the queue is empty instead of blocking,
        // so the deadline is still checked while no message arrives.
        while (panel->getHeight() != height && juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::yield();
        return panel->getHeight();
    };
    EXPECT_EQ (waitForHeight (496), 496);

    // The same panel is widened past the 1000 px limit and has to drop from 496 to 352, so the
    // height follows later width changes and not just the first showing.
    main->setSize (1400, 1200);
    ASSERT_GE (panel->getWidth(), 1000);
    EXPECT_EQ (waitForHeight (352), 352) << "a wide window gives the one-row layout";
    main->setEditorPanel (nullptr);
}

TEST_F (RequestsFixture, ThePatternEditorsRecordButtonArmsAndDisarmsRecording)
{
    auto* node = addPattern();
    PatternEditorPanel editor (node);
    main->setEditorPanel (&editor);
    ASSERT_TRUE (editor.onRecordArmChanged != nullptr && editor.onOutputRoutingChanged != nullptr);

    const int before = main->getProject().getStateVersion();
    // The cast is valid because addPattern made a Pattern; the callback takes that type while the
    // helper returns the base class.
    editor.onRecordArmChanged (static_cast<Pattern*> (node), true);
    EXPECT_TRUE (main->getLiveInput().isRecordArmed());
    EXPECT_EQ (main->getLiveInput().getRecordTarget(), node);
    EXPECT_EQ (main->getStatusText(), "Record armed: Pattern 1");
    EXPECT_EQ (main->getProject().getStateVersion(), before + 1) << "arming takes an undo snapshot first";

    editor.onRecordArmChanged (static_cast<Pattern*> (node), false);
    EXPECT_FALSE (main->getLiveInput().isRecordArmed());
    EXPECT_EQ (main->getStatusText(), "Record disarmed");

    // Deleting the armed node from the canvas disarms.
    editor.onRecordArmChanged (static_cast<Pattern*> (node), true);
    // The editor was built on this node, so it is detached before the node is deleted.
    main->setEditorPanel (nullptr);
    main->deleteNodeRequested (node);
    EXPECT_FALSE (main->getLiveInput().isRecordArmed());
    // The target must be cleared along with the armed state, or the live input would keep a
    // pointer to a deleted node.
    EXPECT_EQ (main->getLiveInput().getRecordTarget(), nullptr);
}

TEST_F (RequestsFixture, TheRhythmEditorsRecordAndRoutingRequestsReachTheWindow)
{
    auto node = std::make_unique<Rhythm>();
    node->name = "Beat";
    auto* rhythm = static_cast<Rhythm*> (main->getProject().addNode (std::move (node)));
    RhythmEditorPanel editor (rhythm);
    main->setEditorPanel (&editor);
    ASSERT_TRUE (editor.onRecordArmChanged != nullptr && editor.onOutputRoutingChanged != nullptr);

    // This test goes through the real buttons. triggerClick posts the click as a message, so the
    // loop has to be pumped before any effect can be checked. The second click on the same button
    // disarms.
    editor.recordButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_TRUE (main->getLiveInput().isRecordArmed());
    EXPECT_EQ (main->getLiveInput().getRecordTarget(), rhythm);
    EXPECT_EQ (main->getStatusText(), "Record armed: Beat");
    editor.recordButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_FALSE (main->getLiveInput().isRecordArmed());

    // Split lanes changes the routing and is one undo step at once.
    const int before = main->getProject().getStateVersion();
    editor.routingButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_EQ (rhythm->states[0].outputRouting, 1);
    EXPECT_EQ (main->getProject().getStateVersion(), before + 1);
    main->setEditorPanel (nullptr);
}

TEST_F (RequestsFixture, PlayCountsInWhileRecordingIsArmedAndCountInIsOn)
{
    auto& project = main->getProject();
    // Without the timer thread the clock does not move on by itself, so the beat read after a
    // start is exactly the starting position.
    project.getClock().setUsesTimerThread (false);
    main->getLiveInput().setCountInEnabled (true);
    const auto transportPlay = main->getTransportPanel()->onPlayRequested;
    ASSERT_TRUE (transportPlay != nullptr);

    transportPlay();
    EXPECT_DOUBLE_EQ (project.getClock().getBeat(), 0.0) << "not armed: plain playback";
    main->togglePlayback();
    ASSERT_FALSE (project.isPlaying());

    main->getLiveInput().armRecord (addPattern());
    transportPlay();
    EXPECT_TRUE (project.isPlaying());
    // Armed and with count-in on, playback begins four beats ahead of the song's start, hence the
    // negative beat.
    EXPECT_DOUBLE_EQ (project.getClock().getBeat(), -4.0);
    main->togglePlayback();
    ASSERT_FALSE (project.isPlaying());

    // The play key starts at once, armed or not.
    main->togglePlayback();
    EXPECT_TRUE (project.isPlaying());
    // Recording is still armed here, so 0.0 instead of -4.0 shows that togglePlayback leaves out
    // the count-in.
    EXPECT_DOUBLE_EQ (project.getClock().getBeat(), 0.0);
    project.stopPlayback();
}

TEST_F (RequestsFixture, MasterKeyBoxesShowTheProjectsKeyWithoutNotifying)
{
    auto& project = main->getProject();
    auto& root = main->getToolbar().getKeyRootBox();
    auto& scale = main->getToolbar().getKeyScaleBox();

    project.setMasterKey (true, 9, "Minor");
    main->updateMasterKeyControls();
    // Item ids are the root plus 2, because id 1 is the "---" entry and JUCE keeps id 0 for
    // "nothing selected". Root 9 therefore gives 9 + 2 = 11.
    EXPECT_EQ (root.getSelectedId(), 11);
    EXPECT_EQ (scale.getText(), "Minor");
    EXPECT_TRUE (scale.isEnabled());

    project.setMasterKey (false, 9, "Dorian");
    main->updateMasterKeyControls();
    EXPECT_EQ (root.getSelectedId(), 1);
    EXPECT_EQ (root.getText(), "---");
    EXPECT_FALSE (scale.isEnabled());
    EXPECT_EQ (scale.getText(), "Minor") << "a disabled key keeps the scale it showed";
    EXPECT_FALSE (project.getMasterKey().enabled) << "no change notification ran the boxes' handlers";
    // The box still reads "Minor" while the project holds "Dorian". Had the refresh run a handler
    // that stores the boxes' values, the two would now agree.
    EXPECT_EQ (project.getMasterKey().scale, "Dorian");
}

} // namespace orvel::test::editorPanelRequestsTest
