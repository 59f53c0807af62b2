// The mastering editor's frame and Chain tab wired to the real chain plug-in: proposal previews and
// how they end, the Cancel button, the input trim under a drag, metering, reordering, the module
// tiles and buttons, and an editor without an engine.

#include "mastering/editor/MasteringEditorTestSupport.h"

namespace orvel::mastering::test
{
namespace
{

// Looks into the frame through impl(), so a test can hold what the editor shows against
// controller->view() and chain->getState(). Changes reach the widgets on a refresh, which is why
// checks on widgets usually follow a tick().
struct MasteringEditorFrame : MasteringEditorRig
{
    bool previewing() { return impl().proposalPreview; }

    // The assertion comes after a tick, so the preview has to outlive one refresh and not merely
    // be set. A failing ASSERT_TRUE leaves only this helper; the calling test runs on.
    void startPreview()
    {
        impl().showProposalPreview();
        tick();
        ASSERT_TRUE (previewing());
    }

    // Finds a tile by the module it holds now, because reordering moves modules between tiles:
    // once EQ and Clean are swapped, moduleEQ sits in moduleTiles[1]. A module that no tile holds
    // yields the first tile, so the reference is valid but belongs to another module.
    ModuleTile& tileOf (int module)
    {
        for (auto& tile : impl().moduleTiles)
            if (tile.module == module)
                return tile;
        return impl().moduleTiles[0];
    }

    /** Scrolls the control column to a control of it and clicks it. */
    bool clickInDeck (juce::Component& control)
    {
        // The control's top left corner, converted to deck coordinates, becomes the top of the
        // view. Without this a row below the visible part is clipped by the viewport and a click
        // at its position would miss it. JUCE limits the position to the scrollable range, so a
        // control near the end of the deck lands lower in the view.
        impl().deckViewport.setViewPosition (0, impl().deck.getLocalPoint (&control, juce::Point<int>()).y);
        return orvel::test::clickComponent (control);
    }

    // A row names itself either through a label beside its control or through the text of the
    // button that is its control, so both are compared; row->label may be null and is tested
    // first. The first match wins and no match gives nullptr. The pointer belongs to the deck, so
    // it is good only while the deck keeps that row.
    const ControlDeck::Row* rowLabelled (const juce::String& text)
    {
        for (const auto& row : impl().deck.getRows())
            if ((row->label != nullptr && row->label->getText() == text)
                || (dynamic_cast<juce::Button*> (row->control.get()) != nullptr
                    && dynamic_cast<juce::Button*> (row->control.get())->getButtonText() == text))
                return row.get();
        return nullptr;
    }
};

TEST_F (MasteringEditorFrame, AProposalPreviewShowsTheProposalReadOnlyAndEndsWhereItShould)
{
    makeEditor (1000, 700);
    makeProposals();
    // Opened before the preview begins, because setShowing (true) ends a running preview, as a
    // later step of this test checks.
    editor->setShowing (true);
    tick();

    startPreview();
    const auto& candidate = controller->view().candidates[0];
    EXPECT_EQ (impl().moduleCaption.getText(), candidate.name + " | PROPOSAL PREVIEW - not applied | Use Compare to audition.");
    EXPECT_EQ (impl().moduleCaption.findColour (juce::Label::textColourId), juce::Colour (239, 191, 122));
    EXPECT_TRUE (impl().applyProposalButton.isVisible());
    EXPECT_FALSE (impl().moduleOnButton.isVisible());
    EXPECT_FALSE (impl().deck.isEnabled());
    EXPECT_FALSE (impl().eqDisplay.isEnabled());
    EXPECT_FALSE (chain->getVisualTap().isEnabled()) << "no metering during a preview";
    EXPECT_EQ (impl().eqDisplay.getState().eqBands, controller->displayState().eqBands);

    // The module button follows the live settings, the tiles the proposal.
    const bool proposedOn = impl().previewState.enabled[moduleEQ];
    // proposedOn was read before this flip, so the last check of the group can show that changing
    // the live switch left previewState alone.
    controller->editLiveState ([] (MasteringState& s) { s.enabled[moduleEQ] = ! s.enabled[moduleEQ]; }, true);
    tick();
    const bool liveOn = controller->view().liveState.enabled[moduleEQ];
    EXPECT_EQ (impl().moduleOnButton.getButtonText(), liveOn ? "Enabled" : "Bypassed");
    EXPECT_EQ (tileOf (moduleEQ).on, impl().previewState.enabled[moduleEQ]);
    EXPECT_EQ (impl().previewState.enabled[moduleEQ], proposedOn) << "the proposal decides the EQ's switch";

    // Displays ignore edits during a preview.
    const auto live = controller->view().liveState;
    auto edited = live;
    edited.eqBands[3].gain = 6.0f;
    // Called directly, since the display is disabled and would not pass on a mouse drag; true
    // marks a finished edit. Only the copy holds the gain of 6, and liveState must still equal
    // what it was before.
    impl().eqDisplay.onEdit (edited, true);
    EXPECT_EQ (controller->view().liveState, live);

    editor->setShowing (true);
    tick();
    EXPECT_FALSE (previewing()) << "opening the editor ends the preview";

    startPreview();
    impl().selectTab (1);
    tick();
    EXPECT_FALSE (previewing()) << "another tab ends the preview";
    // Coming back to the Chain tab must not resume the preview that leaving it ended.
    impl().selectTab (0);
    tick();
    EXPECT_FALSE (previewing());

    startPreview();
    controller->selectCandidate (-1);
    tick();
    EXPECT_FALSE (previewing()) << "the proposal vanished";
    EXPECT_EQ (impl().eqDisplay.getState().eqBands, controller->view().liveState.eqBands) << "no stale settings";

    controller->selectCandidate (1);
    startPreview();
    // Copied while the preview runs, because displayState() gives the proposal's settings then.
    // The click ends the preview, and this copy is what the live glue settings are held against.
    const auto proposal = controller->displayState();
    ASSERT_TRUE (orvel::test::clickComponent (impl().applyProposalButton));
    tick();
    EXPECT_FALSE (previewing());
    EXPECT_EQ (controller->view().liveState.glue, proposal.glue) << "the live settings hold the proposal";
    openOn (moduleDynamics);
    EXPECT_EQ (impl().dynamicsDisplay.getState().glue, proposal.glue);

    controller->selectCandidate (0);
    startPreview();
    connect(); // the host binds again: a new session
    tick();
    EXPECT_FALSE (previewing()) << "a new session ends the preview";
}

TEST_F (MasteringEditorFrame, CancelFollowsTheJobAndTheStatusTooltipIsItsText)
{
    makeEditor (1000, 700);
    // The job has to be still running when the Cancel button is checked and clicked, hence a long
    // take; a job that ended earlier would stop the test at the assertion.
    const auto take = host.writeTake ("Long", 30.0, 48000.0, -20.0);
    host.storeSession ({ take }, {}, 0);
    chain->setSessionState (host.session);
    connect();
    tick();
    controller->generateCandidates();
    tick();
    ASSERT_TRUE (impl().cancelButton.isVisible());
    EXPECT_FALSE (impl().qualityBox.isEnabled()) << "a running job disables the quality";
    EXPECT_FALSE (impl().inputTrimSlider.isEnabled());
    ASSERT_TRUE (orvel::test::clickComponent (impl().cancelButton));
    // The job may go on for a moment after the click, so messages are pumped until jobRunning
    // drops. The empty candidate list then tells a cancelled job from a finished one.
    ASSERT_TRUE (pumpUntil (*controller, [this] { return ! controller->view().jobRunning; }));
    tick();
    EXPECT_FALSE (impl().cancelButton.isVisible());
    EXPECT_TRUE (controller->view().candidates.empty()) << "the job was cancelled";
    // Two empty strings would be equal too, so the text is checked before it is compared with the
    // tooltip.
    EXPECT_FALSE (impl().statusLabel.getText().isEmpty());
    EXPECT_EQ (impl().statusLabel.getTooltip(), impl().statusLabel.getText());
}

TEST_F (MasteringEditorFrame, TheInputTrimKeepsTheValueBeingDragged)
{
    makeEditor (800, 500);
    auto& trim = impl().inputTrimSlider;
    ASSERT_TRUE (trim.isVisible());
    const auto start = inWindow (trim, { 10.0f, trim.getHeight() * 0.5f });
    // The drag goes 60 px to the right from a press near the slider's left edge. The last
    // argument, false, leaves the mouse button down, so the refresh below meets an unfinished
    // drag.
    drag ({ start, start + juce::Point<float> (60.0f, 0.0f) }, false);
    const float dragged = (float) trim.getValue();
    ASSERT_NE (dragged, 0.0f);

    // The chain gets another trim from outside the editor in mid drag. A refresh that copied the
    // chain's value without regard to the drag would move the slider to -30 under the mouse.
    auto other = chain->getState();
    other.inputGainDb = -30.0f;
    chain->setState (other);
    tick();
    EXPECT_FLOAT_EQ ((float) trim.getValue(), dragged) << "the refresh leaves the dragged value";

    // The release carries no button modifier and repeats the last drag position, so the slider's
    // value does not move again. The dragged value then replaces the -30 in the chain.
    orvel::test::sendMouseEvent (window, start + juce::Point<float> (60.0f, 0.0f), {});
    tick();
    EXPECT_NEAR (chain->getState().inputGainDb, dragged, 1.0e-4f) << "the release commits the dragged value";
    EXPECT_FALSE (changes.empty());
    EXPECT_TRUE (changes.back());

    // A value typed into the box commits at once.
    changes.clear();
    // With sendNotificationSync the slider's callbacks run before setValue returns, so no tick is
    // needed. Outside a drag the value makes a single change, already marked as a commit.
    trim.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_EQ (changes, std::vector<bool> { true });
    EXPECT_FLOAT_EQ (chain->getState().inputGainDb, -3.0f);
}

TEST_F (MasteringEditorFrame, MeteringRunsOnlyWhileShownClosedOrOnTheChainTab)
{
    makeEditor (1000, 700);
    // Reads the chain's own tap and not the editor, so it can still be called after
    // editor.reset().
    auto metering = [this] { return chain->getVisualTap().isEnabled(); };
    EXPECT_TRUE (metering()) << "closed and on screen";
    editor->setShowing (true);
    tick();
    EXPECT_TRUE (metering()) << "open on the Chain tab";
    for (int tab : { 1, 2, 3 })
        EXPECT_TRUE (impl().tabButtons[(size_t) tab].isEnabled()) << "tab " << tab;
    EXPECT_TRUE (impl().deepMasteringButton.isEnabled()) << "it leads to the Takes view";
    impl().selectTab (2);
    tick();
    EXPECT_FALSE (metering()) << "on another tab";
    impl().selectTab (0);
    tick();
    EXPECT_TRUE (metering());
    // No tick follows, so hiding must switch the tap off itself and cannot leave it to the next
    // refresh; the same holds for the destruction below.
    editor->setVisible (false);
    EXPECT_FALSE (metering()) << "hidden";
    editor->setVisible (true);
    tick();
    EXPECT_TRUE (metering());
    editor.reset();
    EXPECT_FALSE (metering()) << "destroyed";
}

TEST_F (MasteringEditorFrame, TheChainReordersSwitchesAndProtectsModules)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    EXPECT_FALSE (impl().moveEarlierButton.isEnabled()) << "EQ is first";
    ASSERT_TRUE (impl().moveLaterButton.isEnabled());
    ASSERT_TRUE (orvel::test::clickComponent (impl().moveLaterButton));
    tick();
    // The order has six entries for seven tiles: it leaves out the Maximizer, which keeps the last
    // tile, index 6, and has both move buttons disabled. With moduleEQ 0 and moduleClean 1, moving
    // EQ later turns 0, 1 into 1, 0.
    const std::array<std::int32_t, 6> swapped { 1, 0, 2, 3, 4, 5 };
    EXPECT_EQ (chain->getState().order, swapped);
    EXPECT_EQ (impl().moduleTiles[0].module, moduleClean);
    EXPECT_EQ (impl().moduleTiles[1].module, moduleEQ);
    EXPECT_TRUE (impl().moveEarlierButton.isEnabled());

    openOn (moduleMaximizer);
    EXPECT_FALSE (impl().moveEarlierButton.isEnabled());
    EXPECT_FALSE (impl().moveLaterButton.isEnabled());
    EXPECT_EQ (impl().moduleTiles[6].module, moduleMaximizer);

    // Clean: off by default; protecting it shows in its tile's tooltip and the lock button.
    openOn (moduleClean);
    EXPECT_EQ (impl().moduleOnButton.getButtonText(), "Bypassed");
    ASSERT_TRUE (orvel::test::clickComponent (impl().lockButton));
    tick();
    EXPECT_TRUE (chain->getState().locked[moduleClean]);
    EXPECT_EQ (impl().lockButton.getButtonText(), "Protected");
    EXPECT_EQ (tileOf (moduleClean).getTooltip(), "Clean: bypassed; protected from proposals");
    EXPECT_EQ (impl().moduleCaption.getText(), "Control resonances within the selected frequency range.");
    // The module switch and the lock are independent: turning Clean on changes the first half of
    // the tooltip and leaves the protection in place.
    ASSERT_TRUE (orvel::test::clickComponent (impl().moduleOnButton));
    tick();
    EXPECT_TRUE (chain->getState().enabled[moduleClean]);
    EXPECT_EQ (tileOf (moduleClean).getTooltip(), "Clean: enabled; protected from proposals");

    // Color: "Clip drive" follows "Clip peaks".
    openOn (moduleColor);
    // Both pointers are used across several ticks, which relies on the deck keeping its rows while
    // Color stays selected.
    const auto* clip = rowLabelled ("Clip peaks");
    const auto* drive = rowLabelled ("Clip drive");
    ASSERT_NE (clip, nullptr);
    ASSERT_NE (drive, nullptr);
    EXPECT_FALSE (drive->control->isEnabled());
    ASSERT_TRUE (clickInDeck (*clip->control));
    tick();
    EXPECT_TRUE (chain->getState().color.clip);
    EXPECT_TRUE (drive->control->isEnabled());
    ASSERT_TRUE (clickInDeck (*clip->control));
    tick();
    EXPECT_FALSE (chain->getState().color.clip);
    EXPECT_FALSE (drive->control->isEnabled());
}

TEST_F (MasteringEditorFrame, WithoutAnEngineEverythingIsDisabledAndEditsAreDropped)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    // Connecting with an empty value takes the engine away while the EQ module stays open. The
    // record of changes is cleared after the tick, so the check near the end sees only what
    // happens without an engine.
    controller->connect ({});
    tick();
    changes.clear();
    auto& i = impl();
    // Run once right after the engine is gone and again after more refreshes, since a refresh
    // could enable a control again. Of the deck's rows only those with a slider are looked at.
    const auto everythingDisabled = [&i]
    {
        // The element type is spelled out because the controls are of different classes and no
        // common type could be deduced from the list.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &i.powerButton, &i.openButton, &i.deepMasteringButton,
                                                                            &i.qualityBox, &i.inputTrimSlider, &i.eqDisplay,
                                                                            &i.moduleOnButton, &i.lockButton, &i.applyProposalButton })
            EXPECT_FALSE (c->isEnabled()) << c->getName() << " " << (dynamic_cast<juce::Button*> (c) ? dynamic_cast<juce::Button*> (c)->getButtonText() : juce::String());
        for (const auto& row : i.deck.getRows())
        {
            if (dynamic_cast<juce::Slider*> (row->control.get()) != nullptr)
            {
                EXPECT_FALSE (row->control->isEnabled()) << (row->label != nullptr ? row->label->getText() : juce::String());
            }
        }
    };
    everythingDisabled();
    EXPECT_EQ (i.statusLabel.getText(), "No mastering engine connected.");

    const auto before = chain->getState();
    auto edited = before;
    edited.eqBands[3].gain = 9.0f;
    i.eqDisplay.onEdit (edited, true);
    EXPECT_EQ (chain->getState(), before);
    EXPECT_TRUE (gestures.empty());
    // The frame keeps refreshing without a host, and the empty host functions are skipped.
    editor->onAutomationGesture = {};
    editor->onClose = {};
    editor->setSliderAutomationBinder ({});
    for (int n = 0; n < 3; ++n)
        tick();
    everythingDisabled();
    EXPECT_EQ (i.statusLabel.getText(), "No mastering engine connected.");
    EXPECT_EQ (i.eqDisplay.getState(), controller->view().liveState) << "the display shows the controller's settings";
    // The edit was sent with a gain of 9, so a display holding 9 would have kept its own edit
    // instead of the controller's settings.
    EXPECT_NE (i.eqDisplay.getState().eqBands[3].gain, 9.0f) << "not the dropped edit";

    // A drag across the EQ display and the edit behind it are dropped without a host.
    const auto centre = inWindow (i.eqDisplay, i.eqDisplay.getLocalBounds().getCentre().toFloat());
    drag ({ centre, centre + juce::Point<float> (20.0f, -30.0f), centre + juce::Point<float> (40.0f, -60.0f) });
    i.eqDisplay.onEdit (edited, true);
    tick();
    EXPECT_EQ (chain->getState(), before);
    EXPECT_TRUE (gestures.empty());
    EXPECT_TRUE (changes.empty()) << "no change reaches the host";
    EXPECT_EQ (closes, 0);

    // Closing works without an engine: the view changes and the chain's state does not.
    editor->setShowing (false);
    tick();
    EXPECT_FALSE (i.editorOpen);
    EXPECT_EQ (chain->getState(), before);
}

} // namespace
} // namespace orvel::mastering::test
