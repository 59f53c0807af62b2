// The Song view's toolbar, inspector and library actions, and the state of their controls.

#include "ui/song/SongViewToolbar.h"

#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/song/SongLibraryPlacement.h"
#include "ui/song/SongSnap.h"
#include "ui/song/SongToolbarState.h"
#include "ui/song/SongViewCommands.h"

namespace orvel
{

// Copies the view's selection into one value, so it can be worked on without touching the view.
// applySelection must write the same fields, or a round trip would lose part of the selection.
SongSelection SongViewToolbar::currentSelection() const
{
    SongSelection s;
    s.clipIds = view.selectedClipIds;
    s.sectionId = view.selectedSectionId;
    s.laneId = view.selectedLaneId;
    s.envelopeId = view.selectedEnvelopeId;
    s.pointIndex = view.selectedPointIndex;
    s.partId = view.selectedPartId;
    return s;
}

// Writes the fields only; refreshing the toolbar, the editor and the layout is left to the caller.
void SongViewToolbar::applySelection (const SongSelection& s)
{
    view.selectedClipIds = s.clipIds;
    view.selectedSectionId = s.sectionId;
    view.selectedLaneId = s.laneId;
    view.selectedEnvelopeId = s.envelopeId;
    view.selectedPointIndex = s.pointIndex;
    view.selectedPartId = s.partId;
}

// Connects the controls to their actions. The handlers keep this pointer, so the toolbar has to
// outlive any click they can receive, and those that need the controller test it at click time
// because it may be missing.
void SongViewToolbar::wireActions()
{
    view.backButton.onClick = [this]
    {
        if (view.owner.onClose)
            view.owner.onClose();
    };
    view.fitButton.onClick = [this] { view.fitToContent(); };

    view.searchField.onTextChange = [this]
    {
        // A new filter can shorten the list, so scrolling goes back to the top before it is
        // rebuilt.
        view.libraryScrollY = 0;
        view.rebuildLibraryItems();
        view.owner.repaint (view.libraryArea);
    };
    view.snapBox.onChange = [this] { view.snapBeats = SongSnap::beatsForId (view.snapBox.getSelectedId(), view.getBeatsPerBar()); };
    view.automationModeBox.onChange = [this]
    {
        // The flag is set while refreshToolbarState writes the controls, which keeps such a write
        // from being taken as the user's choice. Box ids start at 1 because 0 means no selection
        // in a JUCE combo box, so mode 0 is id 1.
        if (! view.updatingControls && view.controller != nullptr)
            view.controller->setAutomationMode (view.automationModeBox.getSelectedId() - 1);
    };

    view.songPlaybackButton.onClick = [this]
    {
        if (view.controller == nullptr)
            return;
        view.controller->setSongPlaybackEnabled (view.songPlaybackButton.getToggleState());
        if (view.owner.onModified)
            view.owner.onModified (true);
        view.refreshAll();
    };
    view.playButton.onClick = [this] { clickPlay(); };
    view.stopButton.onClick = [this] { clickStop(); };
    view.recordButton.onClick = [this]
    {
        if (view.controller == nullptr)
            return;
        // One button starts and stops; the text either call returns becomes the status message.
        view.setStatusMessage (view.controller->isRecordingToSong() ? view.controller->stopRecordToSong() : view.controller->startRecordToSong());
        view.refreshAll();
    };
    view.loopButton.onClick = [this]
    {
        if (auto* document = view.getDocument())
        {
            document->loopEnabled = view.loopButton.getToggleState();
            view.commitAndNotify (true, false);
        }
    };
    view.addSectionButton.onClick = [this] { addSection(); };
    view.generateButton.onClick = [this]
    {
        // The callback runs first, so the rebuild is requested after the work it does before
        // returning.
        if (view.owner.onGenerate)
            view.owner.onGenerate();
        if (view.controller != nullptr)
            view.controller->requestRebuild();
    };

    view.duplicateButton.onClick = [this] { view.commands->duplicateSelection (false); };
    view.splitButton.onClick = [this] { view.commands->splitSelectedClips(); };
    view.deleteButton.onClick = [this] { view.commands->deleteSelection(); };

    // Controller commands on every selected clip; an undo step only when the document changed.
    const auto forSelectedClips = [this] (std::function<void (const juce::Uuid&)> command)
    {
        if (view.controller == nullptr)
            return;
        const auto revision = view.controller->getDocument().revision;
        // Loops over a copy, because a command may change the selection on the way and invalidate
        // the iterators.
        for (const auto& id : std::vector<juce::Uuid> (view.selectedClipIds))
            command (id);
        if (view.controller->getDocument().revision != revision && view.owner.onModified)
            view.owner.onModified (true);
        view.refreshAll();
    };
    view.newVariationButton.onClick = [this, forSelectedClips]
    { forSelectedClips ([this] (const juce::Uuid& id) { view.controller->newVariation (id); }); };
    view.lockNotesButton.onClick = [this, forSelectedClips]
    {
        // Read once before the loop, so all the clips get the same value even if the button is
        // refreshed in between.
        const bool locked = view.lockNotesButton.getToggleState();
        forSelectedClips ([this, locked] (const juce::Uuid& id) { view.controller->setClipNotesLocked (id, locked); });
    };
    // Flags of the selected clips written straight into the document, then one commit.
    const auto setClipFlag = [this] (bool song::SongClip::*flag, bool on)
    {
        // The member pointer lets one function serve both the loop and the mute flag. Ids whose
        // clip no longer exists are skipped.
        auto* document = view.getDocument();
        if (document == nullptr)
            return;
        for (const auto& id : view.selectedClipIds)
            if (auto* clip = document->findClip (id))
                clip->*flag = on;
        view.commitAndNotify (true, false);
    };
    view.loopClipButton.onClick = [this, setClipFlag] { setClipFlag (&song::SongClip::loop, view.loopClipButton.getToggleState()); };
    view.muteButton.onClick = [this, setClipFlag] { setClipFlag (&song::SongClip::muted, view.muteButton.getToggleState()); };

    view.addAutomationButton.onClick = [this] { view.addAutomationMenu(); };
    view.returnToSongButton.onClick = [this]
    {
        if (view.controller == nullptr)
            return;
        view.controller->returnToSong();
        view.refreshAll();
    };
    view.editorToggleButton.onClick = [this]
    {
        view.editorVisible = ! view.editorVisible;
        // The caption depends on editorVisible, so the toolbar is refreshed after the flip, and
        // the layout comes last.
        view.refreshEditor (true);
        refreshToolbarState();
        view.layoutComponents();
    };
    const auto showTab = [this] (std::uint8_t tab)
    {
        view.libraryTab = tab;
        // An index from one tab means something else on the other, a scene slot against a list
        // position, so the choice cannot be carried over.
        view.selectedLibraryIndex = -1;
        view.libraryScrollY = 0;
        view.rebuildLibraryItems();
        view.owner.repaint();
    };
    view.statesTabButton.onClick = [showTab] { showTab (0); };
    view.scenesTabButton.onClick = [showTab] { showTab (1); };
    view.placeAtCursorButton.onClick = [this] { placeLibraryItem (view.selectedLibraryIndex, view.libraryTab == 1, view.selectedPartId, view.cursorBeat); };
    view.createSongButton.onClick = [this]
    {
        if (view.controller == nullptr)
            return;
        view.controller->createSong();
        if (view.owner.onModified)
            view.owner.onModified (true);
        view.refreshAll();
        view.fitToContent();
    };
    view.convertLegacyButton.onClick = [this]
    {
        if (view.controller == nullptr)
            return;
        const auto result = view.controller->convertLegacyArrangement (true);
        view.setStatusMessage (result);
        // An empty result counts as success: only then is the owner told of a change. Any other
        // text stays as the message.
        if (result.isEmpty() && view.owner.onModified)
            view.owner.onModified (true);
        view.refreshAll();
        view.fitToContent();
    };

    view.freezeButton.onClick = [this]
    {
        if (view.controller == nullptr)
            return;
        // Each clip's answer becomes the message; the last one stays. The render runs on the build pool.
        const auto ids = view.selectedClipIds;
        for (const auto& id : ids)
            view.setStatusMessage (view.controller->freezeClip (id));
        view.refreshAll();
    };
    refreshToolbarState();
}

// Works as a toggle: a running transport is stopped where it is, otherwise playback starts at the
// cursor.
void SongViewToolbar::clickPlay()
{
    if (view.controller == nullptr)
        return;
    if (view.controller->isTransportPlaying())
        view.controller->stopPlayback();
    else
        view.setStatusMessage (view.controller->startPlayback (view.cursorBeat));
    view.onFrame();
}

void SongViewToolbar::clickStop()
{
    if (view.controller == nullptr)
        return;
    // Unlike pressing Play again, Stop also takes the cursor and the transport back to beat 0.
    view.controller->stopPlayback();
    view.cursorBeat = 0.0;
    view.controller->seek (0.0);
    view.onFrame();
}

void SongViewToolbar::addSection()
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto id = view.controller->addSection (SongToolbarState::nextSectionName (*document), SongToolbarState::newSectionLength (view.getBeatsPerBar()));
    if (! id.isNull() && view.owner.onModified)
        view.owner.onModified (true);
    // The order matters: the view takes in the new section first, then selecting it updates the
    // layout, and only then is the rename field placed, as its position is computed from the
    // section area.
    view.refreshAll();
    if (! id.isNull())
    {
        view.selectSection (id);
        view.beginRename (id, true);
    }
}

// The index is a scene slot when isScene is set, otherwise a position in the controller's library
// entries. A negative index means that nothing is chosen.
void SongViewToolbar::placeLibraryItem (int index, bool isScene, const juce::Uuid& partId, double beat)
{
    auto* document = view.getDocument();
    if (document == nullptr || index < 0)
        return;
    const double length = SongLibraryPlacement::lengthAt (*document, beat, view.getBeatsPerBar());
    if (isScene)
    {
        view.setStatusMessage (view.controller->placeScene (index, beat, length));
    }
    else
    {
        const auto entries = view.controller->getLibraryEntries();
        // The entries are fetched again here and may be fewer than when the index was stored, so
        // it is checked before use.
        if (index >= (int) entries.size())
            return;
        const auto entry = SongLibraryPlacement::aimedAt (*document, entries[(size_t) index], partId);
        const auto clipId = view.controller->placeState (entry, beat, length);
        // A null id means that the controller placed nothing.
        if (clipId.isNull())
        {
            view.statusMessage = "The state could not be placed. Choose a free range on a compatible part.";
        }
        else
        {
            // Refreshed before selecting, so the selection works on a view that already has the
            // new clip; selectClip then opens the editor on it.
            view.refreshAll();
            view.selectClip (clipId, false, true);
        }
    }
    if (view.owner.onModified)
        view.owner.onModified (true);
    view.refreshAll();
}

void SongViewToolbar::refreshToolbarState()
{
    // A local copy goes to compute, and only its clip ids are written back afterwards; the other
    // selection fields in the view stay as they are.
    auto selection = currentSelection();
    SongToolbarState::Inputs inputs;
    inputs.songPlaybackEnabled = view.controller != nullptr && view.controller->isSongPlaybackEnabled();
    inputs.transportPlaying = view.controller != nullptr && view.controller->isTransportPlaying();
    inputs.editorVisible = view.editorVisible;
    inputs.clipStatusText = [this] (const juce::Uuid& id) { return view.controller->getClipStatusText (id); };
    const auto state = SongToolbarState::compute (view.getDocument(), selection, inputs);
    view.selectedClipIds = selection.clipIds;

    // Raised while the controls are written and lowered at the end; the handler of the automation
    // mode box tests it. An early return in between would leave that box without effect.
    view.updatingControls = true;
    const bool withController = view.controller != nullptr;
    view.songPlaybackButton.setToggleState (state.songPlaybackOn, juce::dontSendNotification);
    view.loopButton.setToggleState (state.loopOn, juce::dontSendNotification);
    // These act on clips, so they share one condition. Freeze is set apart because it also needs
    // the controller.
    for (auto* b : { &view.splitButton, &view.newVariationButton, &view.lockNotesButton, &view.loopClipButton, &view.muteButton })
        b->setEnabled (state.clipActionsEnabled);
    view.freezeButton.setEnabled (withController && state.clipActionsEnabled);
    view.duplicateButton.setEnabled (state.duplicateEnabled);
    view.deleteButton.setEnabled (state.deleteEnabled);
    view.lockNotesButton.setToggleState (state.lockNotesOn, juce::dontSendNotification);
    view.loopClipButton.setToggleState (state.loopClipOn, juce::dontSendNotification);
    view.muteButton.setToggleState (state.muteOn, juce::dontSendNotification);
    view.editorToggleButton.setButtonText (state.editorToggleCaption);
    for (auto* b : { &view.songPlaybackButton, &view.playButton, &view.stopButton, &view.recordButton, &view.loopButton, &view.addSectionButton,
                     &view.addAutomationButton, &view.returnToSongButton, &view.createSongButton, &view.convertLegacyButton })
        b->setEnabled (withController);
    view.generateButton.setEnabled (view.owner.onGenerate != nullptr);
    view.placeAtCursorButton.setEnabled (withController && view.selectedLibraryIndex >= 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &view.snapBox, &view.automationModeBox, &view.searchField })
        c->setEnabled (withController);
    // The mirror of the box's handler: mode plus 1 here, id minus 1 there. Both have to change
    // together.
    if (withController)
        view.automationModeBox.setSelectedId (view.controller->getAutomationMode() + 1, juce::dontSendNotification);
    view.titleLabel.setText (state.title, juce::dontSendNotification);
    view.detailLabel.setText (state.detail, juce::dontSendNotification);
    view.updatingControls = false;

    // The visibility of the duplicate button tells whether the current layout was made for a
    // selection. A new layout is needed only when that differs from the new state, so most
    // refreshes avoid one.
    if (state.hasSelection != view.duplicateButton.isVisible())
        view.layoutComponents();
}

} // namespace orvel
