// The Song view's commands on its selection: the context menu, the clipboard, delete and split,
// the keys, and library items dropped onto the part lanes.

#include "ui/song/SongViewCommands.h"

#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/song/SongContextMenu.h"
#include "ui/song/SongDragDescription.h"
#include "ui/song/SongKeyTable.h"
#include "ui/song/SongSelectionEdits.h"
#include "ui/song/SongSnap.h"
#include "ui/song/SongViewGestures.h"
#include "ui/song/SongViewToolbar.h"
#include "ui/song/automation/SongEnvelopeEdits.h"

namespace orvel
{

// Applies the user's commands to state shared through the view: the selected clips, section, lane,
// envelope and point, the cursor beat, and the clipboard. A right click first moves the selection,
// then sums it up as facts for the menu; the menu's result arrives later, after this call has
// returned. Menu results and keys meet in the same copy, paste, duplicate, delete and split
// methods. These change the document, write the new selection back to the view and then commit,
// while some other commands press one of the view's own buttons instead.
void SongViewCommands::contextMenu (juce::Point<float> position)
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto ip = position.roundToInt();
    const bool inRuler = view.rulerArea.contains (ip);
    if (const auto* clip = view.lanesArea.contains (ip) ? view.clipAt (position) : nullptr)
    {
        // A click on a clip that is already selected leaves the selection alone, so with three
        // clips selected the menu still acts on all three. Only a clip outside the selection is
        // newly selected.
        if (! view.isClipSelected (clip->id))
            view.selectClip (clip->id, false, true);
    }
    else if (view.sectionArea.contains (ip))
    {
        if (const auto* section = view.sectionAt (position.x).first)
            view.selectSection (section->id);
    }
    else if (const auto* row = view.lanesArea.contains (ip) ? view.rowAt (position.y) : nullptr; row != nullptr && row->isAutomation)
    {
        // The lane, envelope and point are set by hand, and clips and section are cleared, so that
        // the facts below and the later command act on this lane rather than on an earlier clip
        // selection.
        view.selectedLaneId = row->laneId;
        const auto [envelopeId, pointIndex] = view.gestures->pickEnvelopePoint (*row, position);
        view.selectedEnvelopeId = envelopeId;
        view.selectedPointIndex = pointIndex;
        view.selectedClipIds.clear();
        view.selectedSectionId = juce::Uuid::null();
        view.toolbar->refreshToolbarState();
    }

    // Gathered only after the click has updated the selection. A click that hits no clip, section
    // or automation row changes nothing above, so the facts then describe what was already
    // selected.
    SongContextMenu::Facts facts;
    facts.clipsSelected = ! view.selectedClipIds.empty();
    facts.sectionSelected = ! view.selectedSectionId.isNull();
    const auto* lane = view.findLane (view.selectedLaneId);
    facts.laneSelected = lane != nullptr;
    facts.laneEnabled = lane != nullptr && lane->enabled;
    facts.envelopeSelected = view.findEnvelope (view.selectedLaneId, view.selectedEnvelopeId) != nullptr;
    // A point counts only while its envelope can still be found in the lane; a negative index
    // means no point is selected.
    facts.pointSelected = facts.envelopeSelected && view.selectedPointIndex >= 0;
    facts.clipboardHasContent = view.clipboard.holdsClipsOrSections();
    // The states shown for clips come from the first selected clip alone. If the first is muted
    // and the second is not, clipMuted is true.
    if (const auto* first = facts.clipsSelected ? document->findClip (view.selectedClipIds.front()) : nullptr)
    {
        facts.notesLocked = first->lockedNotes;
        facts.clipLoops = first->loop;
        facts.clipMuted = first->muted;
        facts.clipLive = first->live;
    }
    facts.inRuler = inRuler;
    // An end beat of zero or less means the song's end follows its content; the endFollowsContent
    // command stores 0.0 to get there.
    facts.endFollowsContent = document->endBeat <= 0.0;

    // The menu is asynchronous, so the view can be deleted while it is open. The callback
    // therefore captures only this weak pointer and a bool, never this, and finds the commands
    // again through the view once it and its controller are known to exist.
    juce::Component::SafePointer<SongView> weakView (&view.owner);
    SongContextMenu::toPopupMenu (SongContextMenu::itemsFor (facts))
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&view.owner).withTargetScreenArea (
                            juce::Rectangle<int> (1, 1) + view.owner.localPointToGlobal (ip)),
                        [weakView, inRuler] (int result)
                        {
                            if (auto* songView = weakView.getComponent(); songView != nullptr && songView->getImpl().controller != nullptr)
                                songView->getImpl().commands->handleContextMenuResult (result, inRuler);
                        });
}

// Carries out the menu item picked. JUCE reports a dismissed menu as 0, so results of zero or less
// do nothing. Document and lane are looked up afresh here, because either may have changed while
// the menu was open.
void SongViewCommands::handleContextMenuResult (int result, bool)
{
    auto* document = view.getDocument();
    if (document == nullptr || result <= 0)
        return;
    using Id = SongContextMenu::Id;
    // Posts the press to the message queue, so it happens after this handler has returned. The
    // checks run when the message arrives: a button that has been deleted or disabled by then is
    // skipped.
    const auto clickLater = [this] (juce::Button& button)
    {
        juce::Component::SafePointer<juce::Button> weak (&button);
        juce::MessageManager::callAsync ([weak]
                                         {
                                             if (weak != nullptr && weak->isEnabled())
                                                 weak->triggerClick();
                                         });
    };
    // Null when no lane matches the selected id, so each lane command below tests it before
    // editing.
    auto* lane = SongSelectionEdits::findLane (*document, view.selectedLaneId);
    const bool marks = view.gestures->marksRecipes (view.selectedLaneId);
    // The three segment commands differ only in the interpolation they pass. A commit follows only
    // when setSegmentShape reports success.
    const auto shape = [&] (int interpolation)
    {
        if (lane != nullptr && SongEnvelopeEdits::setSegmentShape (*lane, view.selectedEnvelopeId, view.selectedPointIndex, interpolation))
            view.commitAndNotify (true, marks);
    };

    switch (result)
    {
        case Id::enableAutomation:
            if (lane != nullptr)
            {
                lane->enabled = ! lane->enabled;
                view.commitAndNotify (true, marks);
            }
            break;
        case Id::linearSegment: shape (song::AutomationPoint::linear); break;
        case Id::stepSegment: shape (song::AutomationPoint::step); break;
        case Id::curvedSegment: shape (song::AutomationPoint::curved); break;
        case Id::deletePoint: view.gestures->removeSelectedPoint(); break;
        case Id::splitEnvelope:
            if (lane != nullptr && SongEnvelopeEdits::splitEnvelope (*lane, view.selectedEnvelopeId, view.cursorBeat))
            {
                view.selectedEnvelopeId = juce::Uuid::null();
                view.commitAndNotify (true, marks);
            }
            break;
        case Id::duplicateEnvelope:
            if (lane != nullptr && SongEnvelopeEdits::duplicateEnvelope (*lane, view.selectedEnvelopeId))
                view.commitAndNotify (true, marks);
            break;
        case Id::deleteEnvelope:
            // With the point index cleared, deleteSelection takes the envelope as its target
            // instead of the point within it.
            view.selectedPointIndex = -1;
            deleteSelection();
            break;
        case Id::deleteLane:
            // Clearing both the point and the envelope leaves the lane itself as the target of the
            // deletion.
            view.selectedPointIndex = -1;
            view.selectedEnvelopeId = juce::Uuid::null();
            deleteSelection();
            break;
        case Id::returnToSong: view.controller->returnToSong(); break;
        case Id::paste: pasteClipboard (false); break;
        case Id::addAutomation: view.addAutomationMenu(); break;
        case Id::addSection: clickLater (view.addSectionButton); break;
        case Id::rename:
            if (! view.selectedSectionId.isNull())
                view.beginRename (view.selectedSectionId, true);
            else if (! view.selectedClipIds.empty())
                view.beginRename (view.selectedClipIds.front(), false);
            break;
        case Id::duplicateIndependently: duplicateSelection (false); break;
        case Id::duplicateLinked: duplicateSelection (true); break;
        case Id::copy: copySelection (false); break;
        case Id::cut: copySelection (true); break;
        case Id::splitAtPlayhead: splitSelectedClips(); break;
        case Id::lockNotes: clickLater (view.lockNotesButton); break;
        case Id::newVariation: clickLater (view.newVariationButton); break;
        case Id::makeRecipeIndependent:
        {
            bool changed = false;
            // The call stands before the || on purpose. Written the other way round, a first clip
            // that changed would short-circuit the expression and the remaining clips would never
            // be made independent.
            for (const auto& id : view.selectedClipIds)
                changed = document->makeRecipeIndependent (id) || changed;
            if (changed)
                view.commitAndNotify (true, false);
            break;
        }
        case Id::loopSource: clickLater (view.loopClipButton); break;
        case Id::mute: clickLater (view.muteButton); break;
        case Id::livePerformance:
        {
            // The revision is noted beforehand because the loop keeps no result from setClipLive.
            // A different revision afterwards shows that something changed, and only then is
            // onModified called.
            const auto revision = document->revision;
            // Loops over a copy of the ids, so the iteration stays valid even if a controller call
            // leads to a change in the view's selection. Each clip flips its own state: a mixed
            // selection stays mixed, with the states swapped.
            for (const auto& id : std::vector<juce::Uuid> (view.selectedClipIds))
                if (const auto* clip = view.controller->getDocument().findClip (id))
                    view.controller->setClipLive (id, ! clip->live);
            if (view.controller->getDocument().revision != revision && view.owner.onModified)
                view.owner.onModified (true);
            view.refreshAll();
            break;
        }
        case Id::capturePerformance: clickLater (view.freezeButton); break;
        case Id::editRecipe:
            // The flag is set first so that the refresh and the layout both run with the editor
            // marked as visible.
            view.editorVisible = true;
            view.refreshEditor (true);
            view.layoutComponents();
            break;
        case Id::deleteSelection: deleteSelection(); break;
        case Id::endFollowsContent:
            document->endBeat = 0.0;
            view.commitAndNotify (true, false);
            break;
        default: break;
    }
}

// A cut is a copy followed by deleteSelection, which does its own commit. The deletion is reached
// only once the clipboard reports that it holds clips or sections. A plain copy leaves the
// document unchanged and only shows a message.
void SongViewCommands::copySelection (bool cut)
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    view.clipboard.copyFrom (*document, view.selectedClipIds, view.selectedSectionId);
    if (! view.clipboard.holdsClipsOrSections())
        return;
    if (cut)
        deleteSelection();
    else
        view.setStatusMessage ("Copied. Paste creates independent recipes; Shift+Paste makes linked copies.");
}

// Pastes at the cursor beat, passing the selected part along. A refused paste shows the
// clipboard's message and leaves the selection as it was; a successful one selects the new clips,
// so a following command acts on them.
void SongViewCommands::pasteClipboard (bool linked)
{
    auto* document = view.getDocument();
    if (document == nullptr || ! view.clipboard.holdsClipsOrSections())
        return;
    const auto result = view.clipboard.pasteInto (*document, view.cursorBeat, linked, view.selectedPartId);
    if (! result.pasted)
    {
        view.setStatusMessage (result.message);
        return;
    }
    view.selectedClipIds = result.clipIds;
    view.selectedSectionId = juce::Uuid::null();
    view.statusMessage.clear();
    view.commitAndNotify (true, true);
}

// A selected section takes precedence over selected clips, and its copy is placed at the end of
// the content. Clips go through the clipboard instead, so duplicating them replaces what was
// copied before.
void SongViewCommands::duplicateSelection (bool linked)
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    if (! view.selectedSectionId.isNull())
    {
        const auto copy = document->duplicateSection (view.selectedSectionId, linked, true, document->getContentEndBeat());
        if (copy.isNull())
        {
            view.setStatusMessage ("The section cannot be duplicated into that range.");
            return;
        }
        // Set before the commit, so that the commit already runs with the copy as the selected
        // section.
        view.selectedSectionId = copy;
        view.commitAndNotify (true, false);
        view.selectSection (copy);
        return;
    }
    if (view.selectedClipIds.empty())
        return;
    // The paste position is the cursor, so the cursor is moved for the paste and put back
    // afterwards. If latestEnd gives 12 and the cursor stands at 2, the clips are pasted at 12 and
    // the cursor returns to 2.
    const double end = SongClipboard::latestEnd (*document, view.selectedClipIds);
    copySelection (false);
    const double cursor = view.cursorBeat;
    view.cursorBeat = end;
    pasteClipboard (linked);
    view.cursorBeat = cursor;
}

// Works on a selection taken from the toolbar, lets SongSelectionEdits delete from the document,
// then writes the selection back to the view before any commit or refresh. The selection's lane id
// decides whether this counts as a lane edit or a clip or section edit.
void SongViewCommands::deleteSelection()
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    auto selection = view.toolbar->currentSelection();
    // Read before the deletion, which is handed the selection and may alter it.
    const bool clipsOrSection = selection.laneId.isNull();
    const auto outcome = SongSelectionEdits::deleteSelection (*document, selection);
    view.toolbar->applySelection (selection);
    if (clipsOrSection)
        view.closeRecipeEditor();
    // Without a change there is nothing to commit, but the view is still refreshed because the
    // selection has been written back.
    if (outcome.changed)
        view.commitAndNotify (true, outcome.markRecipes);
    else
        view.refreshAll();
}

// Splits at the cursor beat and selects the resulting pieces. An empty result means nothing was
// split, so the user gets a hint and no commit is made.
void SongViewCommands::splitSelectedClips()
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto pieces = SongSelectionEdits::splitClips (*document, view.selectedClipIds, view.cursorBeat);
    if (pieces.empty())
    {
        view.setStatusMessage ("Place the playhead inside a selected clip to split it.");
        view.owner.repaint();
        return;
    }
    view.selectedClipIds = pieces;
    view.commitAndNotify (true, false);
}

// Returning false leaves the key for JUCE to offer to other components; true consumes it. The key
// table is told whether clips are selected and is given the owner's isKeyBoundElsewhere, so the
// same key can lead to different commands.
bool SongViewCommands::keyPressed (const juce::KeyPress& key)
{
    if (view.controller == nullptr)
        return false;
    using Command = SongKeyTable::Command;
    const auto command = SongKeyTable::commandFor (key, ! view.selectedClipIds.empty(), view.owner.isKeyBoundElsewhere);
    switch (command)
    {
        case Command::none: return false;
        case Command::selectAll:
            view.selectedClipIds = SongSelectionEdits::allClips (view.controller->getDocument());
            view.toolbar->refreshToolbarState();
            view.refreshEditor (false);
            view.layoutComponents();
            view.owner.repaint();
            break;
        case Command::copy: copySelection (false); break;
        case Command::cut: copySelection (true); break;
        case Command::paste: pasteClipboard (false); break;
        case Command::pasteLinked: pasteClipboard (true); break;
        case Command::duplicate: duplicateSelection (false); break;
        case Command::duplicateLinked: duplicateSelection (true); break;
        case Command::playPause: view.toolbar->clickPlay(); break;
        case Command::deleteSelection: deleteSelection(); break;
        case Command::cancel:
            // With no gesture and no selection to cancel, Escape is the way back to the canvas.
            if (view.gesture.mode == SongGesture::Mode::none && ! view.hasSelection() && view.selectedEnvelopeId.isNull())
                return false;
            // One press does both jobs: it cancels a running gesture, with the document at hand,
            // and then clears the selection and closes the recipe editor.
            view.gesture.cancel (view.controller->getDocument());
            view.gestures->mirrorGesture();
            view.selectedClipIds.clear();
            view.selectedSectionId = juce::Uuid::null();
            view.selectedLaneId = juce::Uuid::null();
            view.selectedEnvelopeId = juce::Uuid::null();
            view.closeRecipeEditor();
            view.toolbar->refreshToolbarState();
            view.layoutComponents();
            view.owner.repaint();
            break;
        // Relies on the key table giving this command only when it was told that clips are
        // selected, since front() needs a non-empty list.
        case Command::renameClip: view.beginRename (view.selectedClipIds.front(), false); break;
        case Command::loop:
            if (! view.selectedClipIds.empty())
                view.loopClipButton.triggerClick();
            else
                view.loopButton.triggerClick();
            break;
        case Command::mute: view.muteButton.triggerClick(); break;
        case Command::split: splitSelectedClips(); break;
        case Command::cursorLeft:
        case Command::cursorRight:
        {
            const double step = SongSnap::cursorStep (view.snapBeats);
            // The cursor never goes below beat 0. With a step of 0.25 and the cursor at 0.1, a
            // move left gives -0.15, which becomes 0. The controller then seeks to the clamped
            // beat.
            view.cursorBeat = juce::jmax (0.0, view.cursorBeat + (command == Command::cursorLeft ? -step : step));
            view.controller->seek (view.cursorBeat);
            view.owner.repaint();
            break;
        }
    }
    // A recognised command consumes its key even if it had nothing to do, such as a paste with an
    // empty clipboard.
    return true;
}

bool SongViewCommands::isInterestedInDragSource (const juce::String& description) const
{
    return SongDragDescription::isSongDrag (description);
}

void SongViewCommands::itemDragMove (juce::Point<float> position)
{
    // The hover state lasts until itemDragExit or itemDropped clears it.
    view.dropPoint = position;
    view.dropHover = true;
    view.owner.repaint();
}

void SongViewCommands::itemDragExit()
{
    view.dropHover = false;
    view.owner.repaint();
}

void SongViewCommands::itemDropped (const juce::String& description, juce::Point<float> position)
{
    // Both drag flags are cleared before the description is examined, so a drop that is refused
    // ends the drag as well.
    view.dropHover = false;
    view.libraryDragStarted = false;
    const auto parsed = SongDragDescription::parse (description);
    if (parsed.has_value() && view.lanesArea.contains (position.roundToInt()))
    {
        const auto* row = view.rowAt (position.y);
        // Over an automation row, or below the last row, the part id is null; the item is still
        // handed on for placement, without a part from the drop position.
        const auto partId = row != nullptr && ! row->isAutomation ? row->partId : juce::Uuid::null();
        view.toolbar->placeLibraryItem (parsed->index, parsed->isScene, partId, view.snap (view.xToBeat (position.x), false));
        return;
    }
    // Reached when the description does not parse or the drop lies outside the lanes; the repaint
    // lets the view show that the hover has ended.
    view.owner.repaint();
}

} // namespace orvel
