// The Song view's toolbar, inspector and library actions, and the state of their controls.

#include "ui/song/SongViewImpl.h"

#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/song/SongLibraryPlacement.h"
#include "ui/song/SongSnap.h"
#include "ui/song/SongToolbarState.h"

namespace orvel
{

SongSelection SongView::Impl::currentSelection() const
{
    SongSelection s;
    s.clipIds = selectedClipIds;
    s.sectionId = selectedSectionId;
    s.laneId = selectedLaneId;
    s.envelopeId = selectedEnvelopeId;
    s.pointIndex = selectedPointIndex;
    s.partId = selectedPartId;
    return s;
}

void SongView::Impl::applySelection (const SongSelection& s)
{
    selectedClipIds = s.clipIds;
    selectedSectionId = s.sectionId;
    selectedLaneId = s.laneId;
    selectedEnvelopeId = s.envelopeId;
    selectedPointIndex = s.pointIndex;
    selectedPartId = s.partId;
}

void SongView::Impl::wireActions()
{
    backButton.onClick = [this]
    {
        if (owner.onClose)
            owner.onClose();
    };
    fitButton.onClick = [this] { fitToContent(); };

    searchField.onTextChange = [this]
    {
        libraryScrollY = 0;
        rebuildLibraryItems();
        owner.repaint (libraryArea);
    };
    snapBox.onChange = [this] { snapBeats = SongSnap::beatsForId (snapBox.getSelectedId(), getBeatsPerBar()); };
    automationModeBox.onChange = [this]
    {
        if (! updatingControls && controller != nullptr)
            controller->setAutomationMode (automationModeBox.getSelectedId() - 1);
    };

    songPlaybackButton.onClick = [this]
    {
        if (controller == nullptr)
            return;
        controller->setSongPlaybackEnabled (songPlaybackButton.getToggleState());
        if (owner.onModified)
            owner.onModified (true);
        refreshAll();
    };
    playButton.onClick = [this] { clickPlay(); };
    stopButton.onClick = [this] { clickStop(); };
    recordButton.onClick = [this]
    {
        if (controller == nullptr)
            return;
        setStatusMessage (controller->isRecordingToSong() ? controller->stopRecordToSong() : controller->startRecordToSong());
        refreshAll();
    };
    loopButton.onClick = [this]
    {
        if (auto* document = getDocument())
        {
            document->loopEnabled = loopButton.getToggleState();
            commitAndNotify (true, false);
        }
    };
    addSectionButton.onClick = [this] { addSection(); };
    generateButton.onClick = [this]
    {
        if (owner.onGenerate)
            owner.onGenerate();
        if (controller != nullptr)
            controller->requestRebuild();
    };

    duplicateButton.onClick = [this] { duplicateSelection (false); };
    splitButton.onClick = [this] { splitSelectedClips(); };
    deleteButton.onClick = [this] { deleteSelection(); };

    // Controller commands on every selected clip; an undo step only when the document changed.
    const auto forSelectedClips = [this] (std::function<void (const juce::Uuid&)> command)
    {
        if (controller == nullptr)
            return;
        const auto revision = controller->getDocument().revision;
        for (const auto& id : std::vector<juce::Uuid> (selectedClipIds))
            command (id);
        if (controller->getDocument().revision != revision && owner.onModified)
            owner.onModified (true);
        refreshAll();
    };
    newVariationButton.onClick = [this, forSelectedClips]
    { forSelectedClips ([this] (const juce::Uuid& id) { controller->newVariation (id); }); };
    lockNotesButton.onClick = [this, forSelectedClips]
    {
        const bool locked = lockNotesButton.getToggleState();
        forSelectedClips ([this, locked] (const juce::Uuid& id) { controller->setClipNotesLocked (id, locked); });
    };
    // Flags of the selected clips written straight into the document, then one commit.
    const auto setClipFlag = [this] (bool song::SongClip::*flag, bool on)
    {
        auto* document = getDocument();
        if (document == nullptr)
            return;
        for (const auto& id : selectedClipIds)
            if (auto* clip = document->findClip (id))
                clip->*flag = on;
        commitAndNotify (true, false);
    };
    loopClipButton.onClick = [this, setClipFlag] { setClipFlag (&song::SongClip::loop, loopClipButton.getToggleState()); };
    muteButton.onClick = [this, setClipFlag] { setClipFlag (&song::SongClip::muted, muteButton.getToggleState()); };

    addAutomationButton.onClick = [this] { addAutomationMenu(); };
    returnToSongButton.onClick = [this]
    {
        if (controller == nullptr)
            return;
        controller->returnToSong();
        refreshAll();
    };
    editorToggleButton.onClick = [this]
    {
        editorVisible = ! editorVisible;
        refreshEditor (true);
        refreshToolbarState();
        layoutComponents();
    };
    const auto showTab = [this] (std::uint8_t tab)
    {
        libraryTab = tab;
        selectedLibraryIndex = -1;
        libraryScrollY = 0;
        rebuildLibraryItems();
        owner.repaint();
    };
    statesTabButton.onClick = [showTab] { showTab (0); };
    scenesTabButton.onClick = [showTab] { showTab (1); };
    placeAtCursorButton.onClick = [this] { placeLibraryItem (selectedLibraryIndex, libraryTab == 1, selectedPartId, cursorBeat); };
    createSongButton.onClick = [this]
    {
        if (controller == nullptr)
            return;
        controller->createSong();
        if (owner.onModified)
            owner.onModified (true);
        refreshAll();
        fitToContent();
    };
    convertLegacyButton.onClick = [this]
    {
        if (controller == nullptr)
            return;
        const auto result = controller->convertLegacyArrangement (true);
        setStatusMessage (result);
        if (result.isEmpty() && owner.onModified)
            owner.onModified (true);
        refreshAll();
        fitToContent();
    };

    freezeButton.onClick = [this]
    {
        if (controller == nullptr)
            return;
        // Each clip's answer becomes the message; the last one stays. The render runs on the build pool.
        const auto ids = selectedClipIds;
        for (const auto& id : ids)
            setStatusMessage (controller->freezeClip (id));
        refreshAll();
    };
    refreshToolbarState();
}

void SongView::Impl::clickPlay()
{
    if (controller == nullptr)
        return;
    if (controller->isTransportPlaying())
        controller->stopPlayback();
    else
        setStatusMessage (controller->startPlayback (cursorBeat));
    onFrame();
}

void SongView::Impl::clickStop()
{
    if (controller == nullptr)
        return;
    controller->stopPlayback();
    cursorBeat = 0.0;
    controller->seek (0.0);
    onFrame();
}

void SongView::Impl::addSection()
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    const auto id = controller->addSection (SongToolbarState::nextSectionName (*document), SongToolbarState::newSectionLength (getBeatsPerBar()));
    if (! id.isNull() && owner.onModified)
        owner.onModified (true);
    refreshAll();
    if (! id.isNull())
    {
        selectSection (id);
        beginRename (id, true);
    }
}

void SongView::Impl::placeLibraryItem (int index, bool isScene, const juce::Uuid& partId, double beat)
{
    auto* document = getDocument();
    if (document == nullptr || index < 0)
        return;
    const double length = SongLibraryPlacement::lengthAt (*document, beat, getBeatsPerBar());
    if (isScene)
    {
        setStatusMessage (controller->placeScene (index, beat, length));
    }
    else
    {
        const auto entries = controller->getLibraryEntries();
        if (index >= (int) entries.size())
            return;
        const auto entry = SongLibraryPlacement::aimedAt (*document, entries[(size_t) index], partId);
        const auto clipId = controller->placeState (entry, beat, length);
        if (clipId.isNull())
        {
            statusMessage = "The state could not be placed. Choose a free range on a compatible part.";
        }
        else
        {
            refreshAll();
            selectClip (clipId, false, true);
        }
    }
    if (owner.onModified)
        owner.onModified (true);
    refreshAll();
}

void SongView::Impl::refreshToolbarState()
{
    auto selection = currentSelection();
    SongToolbarState::Inputs inputs;
    inputs.songPlaybackEnabled = controller != nullptr && controller->isSongPlaybackEnabled();
    inputs.transportPlaying = controller != nullptr && controller->isTransportPlaying();
    inputs.editorVisible = editorVisible;
    inputs.clipStatusText = [this] (const juce::Uuid& id) { return controller->getClipStatusText (id); };
    const auto state = SongToolbarState::compute (getDocument(), selection, inputs);
    selectedClipIds = selection.clipIds;

    updatingControls = true;
    const bool withController = controller != nullptr;
    songPlaybackButton.setToggleState (state.songPlaybackOn, juce::dontSendNotification);
    loopButton.setToggleState (state.loopOn, juce::dontSendNotification);
    for (auto* b : { &splitButton, &newVariationButton, &lockNotesButton, &loopClipButton, &muteButton })
        b->setEnabled (state.clipActionsEnabled);
    freezeButton.setEnabled (withController && state.clipActionsEnabled);
    duplicateButton.setEnabled (state.duplicateEnabled);
    deleteButton.setEnabled (state.deleteEnabled);
    lockNotesButton.setToggleState (state.lockNotesOn, juce::dontSendNotification);
    loopClipButton.setToggleState (state.loopClipOn, juce::dontSendNotification);
    muteButton.setToggleState (state.muteOn, juce::dontSendNotification);
    editorToggleButton.setButtonText (state.editorToggleCaption);
    for (auto* b : { &songPlaybackButton, &playButton, &stopButton, &recordButton, &loopButton, &addSectionButton,
                     &addAutomationButton, &returnToSongButton, &createSongButton, &convertLegacyButton })
        b->setEnabled (withController);
    generateButton.setEnabled (owner.onGenerate != nullptr);
    placeAtCursorButton.setEnabled (withController && selectedLibraryIndex >= 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &snapBox, &automationModeBox, &searchField })
        c->setEnabled (withController);
    if (withController)
        automationModeBox.setSelectedId (controller->getAutomationMode() + 1, juce::dontSendNotification);
    titleLabel.setText (state.title, juce::dontSendNotification);
    detailLabel.setText (state.detail, juce::dontSendNotification);
    updatingControls = false;

    if (state.hasSelection != duplicateButton.isVisible())
        layoutComponents();
}

} // namespace orvel
