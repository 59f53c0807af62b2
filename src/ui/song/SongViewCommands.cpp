// The Song view's commands on its selection: the context menu, the clipboard, delete and split,
// the keys, and library items dropped onto the part lanes.

#include "ui/song/SongViewImpl.h"

#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/song/SongContextMenu.h"
#include "ui/song/SongDragDescription.h"
#include "ui/song/automation/SongEnvelopeEdits.h"
#include "ui/song/SongKeyTable.h"
#include "ui/song/SongSelectionEdits.h"
#include "ui/song/SongSnap.h"

namespace orvel
{

void SongView::Impl::contextMenu (juce::Point<float> position)
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    const auto ip = position.roundToInt();
    const bool inRuler = rulerArea.contains (ip);
    if (const auto* clip = lanesArea.contains (ip) ? clipAt (position) : nullptr)
    {
        if (! isClipSelected (clip->id))
            selectClip (clip->id, false, true);
    }
    else if (sectionArea.contains (ip))
    {
        if (const auto* section = sectionAt (position.x).first)
            selectSection (section->id);
    }
    else if (const auto* row = lanesArea.contains (ip) ? rowAt (position.y) : nullptr; row != nullptr && row->isAutomation)
    {
        selectedLaneId = row->laneId;
        const auto [envelopeId, pointIndex] = pickEnvelopePoint (*row, position);
        selectedEnvelopeId = envelopeId;
        selectedPointIndex = pointIndex;
        selectedClipIds.clear();
        selectedSectionId = juce::Uuid::null();
        refreshToolbarState();
    }

    SongContextMenu::Facts facts;
    facts.clipsSelected = ! selectedClipIds.empty();
    facts.sectionSelected = ! selectedSectionId.isNull();
    const auto* lane = findLane (selectedLaneId);
    facts.laneSelected = lane != nullptr;
    facts.laneEnabled = lane != nullptr && lane->enabled;
    facts.envelopeSelected = findEnvelope (selectedLaneId, selectedEnvelopeId) != nullptr;
    facts.pointSelected = facts.envelopeSelected && selectedPointIndex >= 0;
    facts.clipboardHasContent = clipboard.holdsClipsOrSections();
    if (const auto* first = facts.clipsSelected ? document->findClip (selectedClipIds.front()) : nullptr)
    {
        facts.notesLocked = first->lockedNotes;
        facts.clipLoops = first->loop;
        facts.clipMuted = first->muted;
        facts.clipLive = first->live;
    }
    facts.inRuler = inRuler;
    facts.endFollowsContent = document->endBeat <= 0.0;

    juce::Component::SafePointer<SongView> weakView (&owner);
    SongContextMenu::toPopupMenu (SongContextMenu::itemsFor (facts))
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner).withTargetScreenArea (
                            juce::Rectangle<int> (1, 1) + owner.localPointToGlobal (ip)),
                        [weakView, inRuler] (int result)
                        {
                            if (auto* view = weakView.getComponent(); view != nullptr && view->getImpl().controller != nullptr)
                                view->getImpl().handleContextMenuResult (result, inRuler);
                        });
}

void SongView::Impl::handleContextMenuResult (int result, bool)
{
    auto* document = getDocument();
    if (document == nullptr || result <= 0)
        return;
    using Id = SongContextMenu::Id;
    const auto clickLater = [this] (juce::Button& button)
    {
        juce::Component::SafePointer<juce::Button> weak (&button);
        juce::MessageManager::callAsync ([weak]
                                         {
                                             if (weak != nullptr && weak->isEnabled())
                                                 weak->triggerClick();
                                         });
    };
    auto* lane = SongSelectionEdits::findLane (*document, selectedLaneId);
    const bool marks = marksRecipes (selectedLaneId);
    const auto shape = [&] (int interpolation)
    {
        if (lane != nullptr && SongEnvelopeEdits::setSegmentShape (*lane, selectedEnvelopeId, selectedPointIndex, interpolation))
            commitAndNotify (true, marks);
    };

    switch (result)
    {
        case Id::enableAutomation:
            if (lane != nullptr)
            {
                lane->enabled = ! lane->enabled;
                commitAndNotify (true, marks);
            }
            break;
        case Id::linearSegment: shape (song::AutomationPoint::linear); break;
        case Id::stepSegment: shape (song::AutomationPoint::step); break;
        case Id::curvedSegment: shape (song::AutomationPoint::curved); break;
        case Id::deletePoint: removeSelectedPoint(); break;
        case Id::splitEnvelope:
            if (lane != nullptr && SongEnvelopeEdits::splitEnvelope (*lane, selectedEnvelopeId, cursorBeat))
            {
                selectedEnvelopeId = juce::Uuid::null();
                commitAndNotify (true, marks);
            }
            break;
        case Id::duplicateEnvelope:
            if (lane != nullptr && SongEnvelopeEdits::duplicateEnvelope (*lane, selectedEnvelopeId))
                commitAndNotify (true, marks);
            break;
        case Id::deleteEnvelope:
            selectedPointIndex = -1;
            deleteSelection();
            break;
        case Id::deleteLane:
            selectedPointIndex = -1;
            selectedEnvelopeId = juce::Uuid::null();
            deleteSelection();
            break;
        case Id::returnToSong: controller->returnToSong(); break;
        case Id::paste: pasteClipboard (false); break;
        case Id::addAutomation: addAutomationMenu(); break;
        case Id::addSection: clickLater (addSectionButton); break;
        case Id::rename:
            if (! selectedSectionId.isNull())
                beginRename (selectedSectionId, true);
            else if (! selectedClipIds.empty())
                beginRename (selectedClipIds.front(), false);
            break;
        case Id::duplicateIndependently: duplicateSelection (false); break;
        case Id::duplicateLinked: duplicateSelection (true); break;
        case Id::copy: copySelection (false); break;
        case Id::cut: copySelection (true); break;
        case Id::splitAtPlayhead: splitSelectedClips(); break;
        case Id::lockNotes: clickLater (lockNotesButton); break;
        case Id::newVariation: clickLater (newVariationButton); break;
        case Id::makeRecipeIndependent:
        {
            bool changed = false;
            for (const auto& id : selectedClipIds)
                changed = document->makeRecipeIndependent (id) || changed;
            if (changed)
                commitAndNotify (true, false);
            break;
        }
        case Id::loopSource: clickLater (loopClipButton); break;
        case Id::mute: clickLater (muteButton); break;
        case Id::livePerformance:
        {
            const auto revision = document->revision;
            for (const auto& id : std::vector<juce::Uuid> (selectedClipIds))
                if (const auto* clip = controller->getDocument().findClip (id))
                    controller->setClipLive (id, ! clip->live);
            if (controller->getDocument().revision != revision && owner.onModified)
                owner.onModified (true);
            refreshAll();
            break;
        }
        case Id::capturePerformance: clickLater (freezeButton); break;
        case Id::editRecipe:
            editorVisible = true;
            refreshEditor (true);
            layoutComponents();
            break;
        case Id::deleteSelection: deleteSelection(); break;
        case Id::endFollowsContent:
            document->endBeat = 0.0;
            commitAndNotify (true, false);
            break;
        default: break;
    }
}

void SongView::Impl::copySelection (bool cut)
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    clipboard.copyFrom (*document, selectedClipIds, selectedSectionId);
    if (! clipboard.holdsClipsOrSections())
        return;
    if (cut)
        deleteSelection();
    else
        setStatusMessage ("Copied. Paste creates independent recipes; Shift+Paste makes linked copies.");
}

void SongView::Impl::pasteClipboard (bool linked)
{
    auto* document = getDocument();
    if (document == nullptr || ! clipboard.holdsClipsOrSections())
        return;
    const auto result = clipboard.pasteInto (*document, cursorBeat, linked, selectedPartId);
    if (! result.pasted)
    {
        setStatusMessage (result.message);
        return;
    }
    selectedClipIds = result.clipIds;
    selectedSectionId = juce::Uuid::null();
    statusMessage.clear();
    commitAndNotify (true, true);
}

void SongView::Impl::duplicateSelection (bool linked)
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    if (! selectedSectionId.isNull())
    {
        const auto copy = document->duplicateSection (selectedSectionId, linked, true, document->getContentEndBeat());
        if (copy.isNull())
        {
            setStatusMessage ("The section cannot be duplicated into that range.");
            return;
        }
        selectedSectionId = copy;
        commitAndNotify (true, false);
        selectSection (copy);
        return;
    }
    if (selectedClipIds.empty())
        return;
    const double end = SongClipboard::latestEnd (*document, selectedClipIds);
    copySelection (false);
    const double cursor = cursorBeat;
    cursorBeat = end;
    pasteClipboard (linked);
    cursorBeat = cursor;
}

void SongView::Impl::deleteSelection()
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    auto selection = currentSelection();
    const bool clipsOrSection = selection.laneId.isNull();
    const auto outcome = SongSelectionEdits::deleteSelection (*document, selection);
    applySelection (selection);
    if (clipsOrSection)
        closeRecipeEditor();
    if (outcome.changed)
        commitAndNotify (true, outcome.markRecipes);
    else
        refreshAll();
}

void SongView::Impl::splitSelectedClips()
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    const auto pieces = SongSelectionEdits::splitClips (*document, selectedClipIds, cursorBeat);
    if (pieces.empty())
    {
        setStatusMessage ("Place the playhead inside a selected clip to split it.");
        owner.repaint();
        return;
    }
    selectedClipIds = pieces;
    commitAndNotify (true, false);
}

bool SongView::Impl::keyPressed (const juce::KeyPress& key)
{
    if (controller == nullptr)
        return false;
    using Command = SongKeyTable::Command;
    const auto command = SongKeyTable::commandFor (key, ! selectedClipIds.empty(), owner.isKeyBoundElsewhere);
    switch (command)
    {
        case Command::none: return false;
        case Command::selectAll:
            selectedClipIds = SongSelectionEdits::allClips (controller->getDocument());
            refreshToolbarState();
            refreshEditor (false);
            layoutComponents();
            owner.repaint();
            break;
        case Command::copy: copySelection (false); break;
        case Command::cut: copySelection (true); break;
        case Command::paste: pasteClipboard (false); break;
        case Command::pasteLinked: pasteClipboard (true); break;
        case Command::duplicate: duplicateSelection (false); break;
        case Command::duplicateLinked: duplicateSelection (true); break;
        case Command::playPause: clickPlay(); break;
        case Command::deleteSelection: deleteSelection(); break;
        case Command::cancel:
            // With no gesture and no selection to cancel, Escape is the way back to the canvas.
            if (gesture.mode == SongGesture::Mode::none && ! hasSelection() && selectedEnvelopeId.isNull())
                return false;
            gesture.cancel (controller->getDocument());
            mirrorGesture();
            selectedClipIds.clear();
            selectedSectionId = juce::Uuid::null();
            selectedLaneId = juce::Uuid::null();
            selectedEnvelopeId = juce::Uuid::null();
            closeRecipeEditor();
            refreshToolbarState();
            layoutComponents();
            owner.repaint();
            break;
        case Command::renameClip: beginRename (selectedClipIds.front(), false); break;
        case Command::loop:
            if (! selectedClipIds.empty())
                loopClipButton.triggerClick();
            else
                loopButton.triggerClick();
            break;
        case Command::mute: muteButton.triggerClick(); break;
        case Command::split: splitSelectedClips(); break;
        case Command::cursorLeft:
        case Command::cursorRight:
        {
            const double step = SongSnap::cursorStep (snapBeats);
            cursorBeat = juce::jmax (0.0, cursorBeat + (command == Command::cursorLeft ? -step : step));
            controller->seek (cursorBeat);
            owner.repaint();
            break;
        }
    }
    return true;
}

bool SongView::Impl::isInterestedInDragSource (const juce::String& description) const
{
    return SongDragDescription::isSongDrag (description);
}

void SongView::Impl::itemDragMove (juce::Point<float> position)
{
    dropPoint = position;
    dropHover = true;
    owner.repaint();
}

void SongView::Impl::itemDragExit()
{
    dropHover = false;
    owner.repaint();
}

void SongView::Impl::itemDropped (const juce::String& description, juce::Point<float> position)
{
    dropHover = false;
    libraryDragStarted = false;
    const auto parsed = SongDragDescription::parse (description);
    if (parsed.has_value() && lanesArea.contains (position.roundToInt()))
    {
        const auto* row = rowAt (position.y);
        const auto partId = row != nullptr && ! row->isAutomation ? row->partId : juce::Uuid::null();
        placeLibraryItem (parsed->index, parsed->isScene, partId, snap (xToBeat (position.x), false));
        return;
    }
    owner.repaint();
}

} // namespace orvel
